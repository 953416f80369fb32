// The ring of ten pre-filtered frames: frame n always lives in slot n mod 10.
#pragma once

#include <cstddef>
#include <memory>

#include "nr/pixel.h"

namespace nr {

constexpr int SLOT_COUNT = 10;

// Slot of frame `n`; never negative, whatever `n` is.
inline int slot_of(int n) {
    const int r = n % SLOT_COUNT;
    return r < 0 ? r + SLOT_COUNT : r;
}

class slot_ring {
public:
    // Makes every slot buffer hold at least `pixels`. Smaller buffers are
    // given back and taken anew, which empties the ring. Returns false when
    // the memory cannot be had; the ring then has no buffers at all.
    bool reserve(size_t pixels);
    // Gives every buffer back.
    void release();
    // Marks every slot as holding no frame. The buffers keep their contents.
    void invalidate_slots();
    // Whether frame `n`'s slot holds frame n.
    bool holds(int n) const { return tag_[slot_of(n)] == n; }
    // Frame `n`'s slot now holds frame n, or (when not `held`) no frame.
    void mark(int n, bool held) { tag_[slot_of(n)] = held ? n : EMPTY_TAG; }

    pixel_yc* slot_buffer(int slot) { return buffers_[slot].get(); }
    const pixel_yc* slot_buffer(int slot) const { return buffers_[slot].get(); }

private:
    static constexpr int EMPTY_TAG = -999;  // no frame: frame numbers are never negative
    // The frame each slot holds.
    int tag_[SLOT_COUNT] = {EMPTY_TAG, EMPTY_TAG, EMPTY_TAG, EMPTY_TAG, EMPTY_TAG,
                            EMPTY_TAG, EMPTY_TAG, EMPTY_TAG, EMPTY_TAG, EMPTY_TAG};
    // Taken with malloc, not new: a refused allocation is then a null
    // pointer and nothing else, where nothrow new would first raise and catch
    // an exception inside the runtime, whose unwinder may itself need the
    // memory that is missing and end the editor's process.
    struct free_buffer {
        void operator()(pixel_yc* p) const;
    };
    std::unique_ptr<pixel_yc[], free_buffer> buffers_[SLOT_COUNT];
    size_t capacity_ = 0;
};

}  // namespace nr
