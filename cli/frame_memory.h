// Memory for whole frames: taken in one piece and left uninitialised (every
// user writes a frame before reading it), and on Linux backed by huge pages
// where the kernel allows them, so that first touching a frame costs a few
// page faults instead of thousands.
#pragma once

#include <cstddef>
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

}  // namespace cli
