#include "nr/settings.h"

#include <algorithm>
#include <cstdint>

namespace nr {

int temporal_threshold(int percent, int base_threshold) {
    // The single-precision 0.01 is exactly 10737418 / 2^30, and for every
    // percent and base the controls reach (0..100 and 0..2000) both products
    // of the double-precision rule are exact. So the rule is this integer
    // product shifted, which no floating-point state of the calling thread
    // (x87 precision or rounding, MXCSR) can change.
    constexpr int64_t one_percent_scaled = 10737418;  // 0.01f * 2^30
    return int(int64_t(percent) * one_percent_scaled * int64_t(base_threshold) >> 30);
}

nr_settings derive_settings(const int* track, const int* check) {
    // Every value is taken within its slider's range: the host never sends
    // more, and the ring and the 32-bit window sums rely on these bounds.
    const int frames = std::clamp(track[0], 0, MAX_NEIGHBOURS);
    const int threshold = std::clamp(track[1], 0, 100);
    const int luma_percent = std::clamp(track[2], 0, 100);
    const int chroma_percent = std::clamp(track[3], 0, 100);
    const int window = std::clamp(track[4], 0, 3);
    const int degree = std::clamp(track[5], 0, 100);

    nr_settings s;
    int base_threshold = threshold * 5;
    if (check[2] != 0) base_threshold <<= 2;

    s.neighbours = frames;
    s.spatial_threshold = base_threshold + 1;
    s.luma_threshold = temporal_threshold(luma_percent, base_threshold);
    s.chroma_threshold = temporal_threshold(chroma_percent, base_threshold);
    s.spatial_mode = window > 0 && check[3] == 1 ? window + 3 : window;
    s.neighbour_weight = degree >> 1;
    s.centre_weight = (101 - s.neighbour_weight) * 2;
    s.process_chroma = check[0] != 1;
    s.keyframe_bound = check[1] != 0;
    return s;
}

}  // namespace nr
