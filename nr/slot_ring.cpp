#include "nr/slot_ring.h"

#include <cstdlib>

namespace nr {

bool slot_ring::reserve(size_t pixels) {
    if (pixels <= capacity_) return true;
    // Give the old buffers back first: a 32-bit process may not have room
    // for both generations at once.
    release();
    for (auto& buffer : buffers_) {
        buffer.reset(static_cast<pixel_yc*>(std::malloc(pixels * sizeof(pixel_yc))));
        if (!buffer) {
            release();
            return false;
        }
    }
    capacity_ = pixels;
    return true;
}

void slot_ring::free_buffer::operator()(pixel_yc* p) const { std::free(p); }

void slot_ring::release() {
    for (auto& buffer : buffers_) buffer.reset();
    capacity_ = 0;
    invalidate_slots();
}

void slot_ring::invalidate_slots() {
    for (int& tag : tag_) tag = EMPTY_TAG;
}

}  // namespace nr
