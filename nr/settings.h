// Working settings derived from the six sliders and four check boxes.
#pragma once

#include <span>

#include "nr/controls.h"
#include "nr/spatial_window.h"

namespace nr {

struct nr_settings {
    int neighbours = 0;         // frames taken on each side, 0..4
    int spatial_threshold = 0;  // base threshold + 1; spatial test is |d| < this
    int luma_threshold = 0;     // temporal test for luma is |d| < this
    int chroma_threshold = 0;   // temporal test for cb and cr is |d| < this
    spatial_window window = spatial_window::none;
    bool weighted = false;        // the window's pixels blended by the two weights below
    int neighbour_weight = 0;     // 0..50, weighted windows only
    int centre_weight = 0;        // (101 - neighbour_weight) * 2
    bool process_chroma = false;  // false: cb and cr leave as they came
    bool keyframe_bound = false;  // keyframes bound the temporal neighbourhood
};

// Temporal threshold for a percentage slider value, computed the way the
// filter always has: percent times the single-precision constant 0.01 (just
// below 0.01), times the base threshold, in double precision, truncated.
// Defined for percent 0..100 and base 0..2000, what the controls reach;
// computed in integers, with the same result whatever the floating-point
// unit of the calling thread is set to.
int temporal_threshold(int percent, int base_threshold);

// Settings from the editor's slider and check-box values (positions as in
// nr/controls.h). Each slider counts as the nearest value it has.
// `keyframe_bound` is derived too, but the plug-in takes it afresh from its
// check box on every frame.
nr_settings derive_settings(std::span<const int, TRACK_COUNT> track,
                            std::span<const int, CHECK_COUNT> check);

}  // namespace nr
