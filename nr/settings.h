// Working settings derived from the six sliders and four check boxes.
#pragma once

namespace nr {

constexpr int TRACK_COUNT = 6;
constexpr int CHECK_COUNT = 4;
constexpr int MAX_NEIGHBOURS = 4;

struct nr_settings {
    int neighbours = 0;          // frames taken on each side, 0..4
    int spatial_threshold = 0;   // base threshold + 1; spatial test is |d| < this
    int luma_threshold = 0;      // temporal test for luma is |d| < this
    int chroma_threshold = 0;    // temporal test for cb and cr is |d| < this
    int spatial_mode = 0;        // 0 copy, 1..3 plain windows, 4..6 weighted windows
    int neighbour_weight = 0;    // 0..50, weighted modes only
    int centre_weight = 0;       // (101 - neighbour_weight) * 2
    bool process_chroma = false; // false: cb and cr leave as they came
    bool keyframe_bound = false; // keyframes bound the temporal neighbourhood
};

// Temporal threshold for a percentage slider value, computed the way the
// filter always has: percent times the single-precision constant 0.01 (just
// below 0.01), times the base threshold, in double precision, truncated.
// Defined for percent 0..100 and base 0..2000, what the controls reach;
// computed in integers, with the same result whatever the floating-point
// unit of the calling thread is set to.
int temporal_threshold(int percent, int base_threshold);

// Settings from the slider values `track[0..5]` and check-box values
// `check[0..3]`. `keyframe_bound` is derived too, but the plug-in takes it
// afresh from its check box on every frame.
nr_settings derive_settings(const int* track, const int* check);

}  // namespace nr
