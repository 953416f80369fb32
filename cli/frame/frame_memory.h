// Memory for whole frames: taken in one piece and left uninitialised (every
// user writes a frame before reading it), and on Linux backed by huge pages
// where the kernel allows them, so that first touching a frame costs a few
// page faults instead of thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cli {

template <class T>
class frame_memory {
    static_assert(std::is_trivially_default_constructible_v<T> &&
                  std::is_trivially_destructible_v<T>);

public:
    frame_memory() = default;
    // Room for `count` values. Throws std::bad_alloc when it cannot be had.
    explicit frame_memory(size_t count) {
        constexpr size_t huge_page = size_t(2) << 20;
        if (count > SIZE_MAX / sizeof(T) - huge_page) throw std::bad_alloc();
        const size_t bytes = (count * sizeof(T) + huge_page - 1) / huge_page * huge_page;
        void* p = std::aligned_alloc(huge_page, bytes);
        if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(p, bytes, MADV_HUGEPAGE);  // a hint: nothing changes when refused
#endif
        data_ = static_cast<T*>(p);
    }
    frame_memory(frame_memory&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    frame_memory& operator=(frame_memory&& other) noexcept {
        std::swap(data_, other.data_);
        return *this;
    }
    frame_memory(const frame_memory&) = delete;
    frame_memory& operator=(const frame_memory&) = delete;
    ~frame_memory() { std::free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }

private:
    T* data_ = nullptr;
};

// Several frames of one size in one piece of frame memory, so that the
// rounding up to whole huge pages is paid once for all of them rather than
// once each (at 1920×1080 a picture of 12.4 MB would take 14 MB alone, a
// 4:2:0 frame of 3.1 MB 4 MB). Each frame begins on a cache line, so that
// threads writing neighbouring frames share none.
template <class T>
class frame_slots {
public:
    frame_slots() = default;
    // Room for `count` frames of `size` values each. Throws std::bad_alloc
    // when it cannot be had.
    frame_slots(size_t count, size_t size)
        : stride_(round_up(size)), count_(count), memory_(total(count, stride_)) {}

    T* operator[](size_t i) { return memory_.data() + i * stride_; }
    size_t size() const { return count_; }

private:
    static constexpr size_t LINE = 64 / sizeof(T) > 0 ? 64 / sizeof(T) : 1;
    static size_t round_up(size_t size) {
        if (size > SIZE_MAX - LINE) throw std::bad_alloc();
        return (size + LINE - 1) / LINE * LINE;
    }
    static size_t total(size_t count, size_t stride) {
        if (stride != 0 && count > SIZE_MAX / stride) throw std::bad_alloc();
        return count * stride;
    }

    size_t stride_ = 0;
    size_t count_ = 0;
    frame_memory<T> memory_;
};

}  // namespace cli
