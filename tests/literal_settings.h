// The working settings from the controls, worked out once more the plain way
// for the tests' own expected results, so that a wrong derivation in the
// filter is not repeated in what it is held to. Controls outside their
// slider's range count as the nearest value the slider has.
#pragma once

#include <algorithm>

#include "nr/settings.h"
#include "spatial_reference.h"

namespace test {

// Percent of the base threshold through the single-precision constant 0.01,
// its exact value written out, both products in double precision, truncated.
inline int literal_temporal_threshold(int percent, int base_threshold) {
    const double single_precision_one_percent = 0.00999999977648258209228515625;
    return int(double(percent) * single_precision_one_percent * double(base_threshold));
}

// Sliders track[0..5], check boxes check[0..3].
inline nr::nr_settings literal_settings(const int* track, const int* check) {
    auto slider = [&](int i, int most) { return std::min(std::max(track[i], 0), most); };
    const int base_threshold = slider(1, 100) * 5 * (check[2] != 0 ? 4 : 1);
    const int window = slider(4, 3);
    nr::nr_settings s;
    s.neighbours = slider(0, 4);
    s.spatial_threshold = base_threshold + 1;
    s.luma_threshold = literal_temporal_threshold(slider(2, 100), base_threshold);
    s.chroma_threshold = literal_temporal_threshold(slider(3, 100), base_threshold);
    set_spatial_mode(s, window == 0 ? 0 : check[3] == 1 ? window + 3 : window);
    s.neighbour_weight = slider(5, 100) / 2;
    s.centre_weight = (101 - s.neighbour_weight) * 2;
    s.process_chroma = check[0] != 1;
    s.keyframe_bound = check[1] != 0;
    return s;
}

}  // namespace test
