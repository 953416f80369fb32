// What the editor can tell of the plug-in's ring of ten cached frames from
// the outside: every event that empties it, the frames the plug-in asks for
// and gets, and the current picture it places when its slot does not hold it.
// From that the editor knows which picture of which frame each slot holds, so
// that it can tell when the plug-in asks for a frame it already has, and what
// the current frame must come out as when no neighbour can change it.
#pragma once

#include <cstring>
#include <vector>

#include "host/host_records.h"

namespace fuzz {

using host::PIXEL_YC;

class ring_model {
public:
    static constexpr int SLOTS = 10;

    // The ring emptied: settings, edit or file changed, saving started.
    void empty() {
        for (slot& s : slots_) s.frame = NO_FRAME;
    }
    // The buffers given back (func_exit): the next picture takes them anew,
    // and what the editor knows is certain again.
    void release() {
        empty();
        capacity_ = 0;
        w_ = h_ = max_w_ = 0;
        trusted_ = true;
    }
    // What the editor knows can no longer be relied on (a call whose frame
    // number the plug-in may or may not take) until the next release.
    void distrust() { trusted_ = false; }
    bool trusted() const { return trusted_; }

    // A call the plug-in processes begins: buffers that grow (they hold the
    // w x h image), and pictures of another shape than those in the ring,
    // empty it.
    void begin_call(int w, int h, int max_w) {
        const size_t pixels = size_t(w) * size_t(h);
        if (pixels > capacity_) {
            capacity_ = pixels;
            empty();
        }
        if (w != w_ || h != h_ || max_w != max_w_) {
            empty();
            w_ = w, h_ = h, max_w_ = max_w;
        }
    }

    bool holds(int n) const { return slots_[slot_of(n)].frame == n; }

    // Frame n placed from `picture` (h whole stride rows), or, when the
    // editor had no picture for it, its slot left empty.
    void place(int n, const PIXEL_YC* picture) {
        slot& s = slots_[slot_of(n)];
        if (picture == nullptr) {
            s.frame = NO_FRAME;
            return;
        }
        s.frame = n;
        s.rows.assign(picture, picture + size_t(h_) * size_t(max_w_));
        s.filtered.clear();
    }

    // The h whole stride rows frame n was placed with (holds(n) must be true).
    const std::vector<PIXEL_YC>& rows_of(int n) const { return slots_[slot_of(n)].rows; }
    // Room for what the plug-in's pre-filter makes of them, kept until the
    // slot takes another picture (empty until then).
    std::vector<PIXEL_YC>& filtered_of(int n) { return slots_[slot_of(n)].filtered; }

private:
    static constexpr long long NO_FRAME = -1;  // no frame number is negative
    struct slot {
        long long frame = NO_FRAME;
        std::vector<PIXEL_YC> rows;
        std::vector<PIXEL_YC> filtered;
    };
    static int slot_of(int n) { return ((n % SLOTS) + SLOTS) % SLOTS; }

    slot slots_[SLOTS];
    size_t capacity_ = 0;
    int w_ = 0, h_ = 0, max_w_ = 0;
    bool trusted_ = true;
};

}  // namespace fuzz
