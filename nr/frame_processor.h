// One frame through the whole filter: fill the ring, choose the neighbours,
// average. Everything the editor's processing callback does, without the host.
#pragma once

#include "nr/frame_source.h"
#include "nr/keyframe_query.h"
#include "nr/neighbourhood.h"
#include "nr/pixel.h"
#include "nr/row_bands.h"
#include "nr/settings.h"
#include "nr/slot_ring.h"

namespace nr {

// What one call hands the filter.
struct frame_call {
    const pixel_yc* edit = nullptr;  // the current frame, stride max_w; only read
    pixel_yc* temp = nullptr;        // receives the result, same shape
    geometry shape;
    int frame = 0;         // current frame number, from 0
    int frame_n = 0;       // frames in the clip; bounds the keyframe queries only
    frame_range selected;  // bounds the backward and forward neighbours
    // Other threads for bands of rows of the pre-filter and the average, if
    // any; the result is the same without.
    band_executor* bands = nullptr;
};

class frame_processor {
public:
    // Filters `call.frame` into `call.temp`. The neighbours the ring does
    // not hold yet are taken from `frames` in fill order, then `keyframes`
    // asked about (when `s.keyframe_bound`). Returns false, having written
    // nothing, when the call describes no picture that can be processed or
    // the buffers for its size cannot be had; the caller then keeps the
    // picture as it was.
    bool process(const frame_call& call, const nr_settings& s, frame_source& frames,
                 keyframe_query& keyframes);

    // Forgets which frames the slots hold (settings, edit or file changed).
    void invalidate_slots() { ring_.invalidate_slots(); }
    // Gives every buffer back; the next call takes them anew.
    void release();

private:
    class ring_filler;

    bool prepare_buffers(const geometry& g);
    bool place_frame(int n, const pixel_yc* src, const frame_call& call, const nr_settings& s);

    slot_ring ring_;
    geometry filled_with_;  // shape of the pictures in the ring (each of row stride w)
};

}  // namespace nr
