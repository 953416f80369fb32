// Pictures as a hostile editor hands them over: allocations of exactly
// max_w x max_h pixels, so that AddressSanitizer reports any access past
// their end, with every row from h on poisoned as well, so that reading or
// writing a row that is not part of the image is reported too.
#pragma once

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/host_records.h"

namespace fuzz {

using host::PIXEL_YC;

class exact_picture {
public:
    exact_picture(int max_w, int max_h)
        : max_w_(max_w), pixels_(size_t(max_w) * size_t(max_h)), data_(new PIXEL_YC[pixels_]) {}
    ~exact_picture() { unpoison(); }
    exact_picture(const exact_picture&) = delete;
    exact_picture& operator=(const exact_picture&) = delete;

    PIXEL_YC* data() { return data_.get(); }
    const PIXEL_YC* data() const { return data_.get(); }
    size_t pixels() const { return pixels_; }
    size_t bytes() const { return pixels_ * sizeof(PIXEL_YC); }

    // Makes rows `h` and beyond untouchable until unpoison().
    void poison_rows_from(int h) {
        if (h < 0) return;
        const size_t first = size_t(h) * size_t(max_w_);
        if (first >= pixels_) return;
        ASAN_POISON_MEMORY_REGION(data_.get() + first, (pixels_ - first) * sizeof(PIXEL_YC));
    }
    void unpoison() { ASAN_UNPOISON_MEMORY_REGION(data_.get(), bytes()); }

    // Every pixel set to `p`.
    void fill(PIXEL_YC p) {
        for (size_t i = 0; i < pixels_; ++i) data_[i] = p;
    }

    // A noisy frame: values around `level` spread by +- `spread` (0..32767;
    // 32767 gives every 16-bit value), drawn from `seed`. Rows repeat with a
    // shift on large pictures so that filling one stays cheap.
    void fill_noise(uint64_t seed, int16_t level, int spread) {
        const size_t period = pixels_ < 4096 ? pixels_ : 4093;  // a prime: rows do not align
        for (size_t i = 0; i < period; ++i) data_[i] = noisy(seed, i, level, spread);
        for (size_t i = period; i < pixels_; i += period)
            std::memcpy(&data_[i], &data_[0], std::min(period, pixels_ - i) * sizeof(PIXEL_YC));
    }

    bool equals(const exact_picture& other) const {
        return pixels_ == other.pixels_ && std::memcmp(data(), other.data(), bytes()) == 0;
    }
    void copy_from(const exact_picture& other) { std::memcpy(data(), other.data(), bytes()); }

    // Whether every pixel from row `h` on is `p`.
    bool rows_from_hold(int h, PIXEL_YC p) const {
        for (size_t i = size_t(h) * size_t(max_w_); i < pixels_; ++i)
            if (data_[i].y != p.y || data_[i].cb != p.cb || data_[i].cr != p.cr) return false;
        return true;
    }

private:
    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    static int16_t around(int16_t level, int spread, uint64_t r) {
        const int offset = int(r % uint64_t(2 * spread + 1)) - spread;
        return int16_t(uint16_t(level + offset));  // wraps, as the editor's values may
    }
    static PIXEL_YC noisy(uint64_t seed, size_t i, int16_t level, int spread) {
        const uint64_t r = mix(seed * 0x9E3779B97F4A7C15ull + i);
        return {around(level, spread, r), around(0, spread, r >> 21), around(0, spread, r >> 42)};
    }

    int max_w_;
    size_t pixels_;
    std::unique_ptr<PIXEL_YC[]> data_;
};

}  // namespace fuzz
