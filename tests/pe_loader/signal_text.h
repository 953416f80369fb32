// Text put together inside a signal handler, where printf may not be called:
// strings and numbers appended to a fixed buffer, always null-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

class signal_text {
public:
    signal_text(char* out, size_t room) : out_(out), room_(room) {
        if (room_ > 0) out_[0] = 0;
    }
    signal_text& add(const char* s) {
        while (*s != 0) put(*s++);
        return *this;
    }
    signal_text& number(uint64_t v) {
        char digits[24];
        int n = 0;
        do digits[n++] = char('0' + v % 10);
        while ((v /= 10) != 0);
        while (n > 0) put(digits[--n]);
        return *this;
    }
    signal_text& hex(uint32_t v) {
        add("0x");
        for (int shift = 28; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 15]);
        return *this;
    }
    const char* text() const { return out_; }

private:
    void put(char c) {
        if (used_ + 1 >= room_) return;
        out_[used_++] = c;
        out_[used_] = 0;
    }
    char* out_;
    size_t room_, used_ = 0;
};

}  // namespace pe
