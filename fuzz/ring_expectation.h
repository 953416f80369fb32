// What the plug-in must hand back for the current frame, from the pictures
// the editor saw its ring take (ring_model.h), by the independent model: the
// current frame's slot averaged with the neighbours the ring could have, in
// the order the filter sums them. Shared by the editors that judge the
// plug-in: the hostile-host fuzzer and the PE loader.
#pragma once

#include <functional>
#include <vector>

#include "independent_model.h"
#include "ring_model.h"

namespace fuzz {

// The editor's answers about the frames around frame `frame`.
struct frame_answers {
    int frame = 0, frame_n = 0;
    int select_start = 0, select_end = 0;  // the selection the plug-in was told
    bool keyframe_bound = false;           // the check box, as it is at this call
    std::function<bool(int)> is_keyframe;  // as the plug-in was told
};

// The w x h image (stride max_w, h rows) the plug-in must give for the
// current frame; ring.holds(frame) must be true. Pre-filters each slot's
// picture once, keeping it in the ring model.
inline model::picture expected_from_ring(ring_model& ring, const model::settings& s,
                                         const frame_answers& a, int w, int h, int max_w) {
    auto slot_picture = [&](int n) -> const model::picture& {
        model::picture& slot = ring.filtered_of(n);
        if (slot.empty()) slot = model::prefiltered(ring.rows_of(n), w, h, max_w, s);
        return slot;
    };
    std::vector<const model::picture*> summed;
    for (int n : model::summing_order(a.frame, s.neighbours, a.select_start, a.select_end)) {
        const bool usable = !a.keyframe_bound ||
                            model::within_keyframe_stretch(a.frame, n, a.frame_n, a.is_keyframe);
        if (ring.holds(n) && usable) summed.push_back(&slot_picture(n));
    }
    return model::temporal_average(slot_picture(a.frame), summed, w, h, max_w, s);
}

}  // namespace fuzz
