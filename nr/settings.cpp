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

nr_settings derive_settings(std::span<const int, TRACK_COUNT> track,
                            std::span<const int, CHECK_COUNT> check) {
    // Every value is taken within its slider's range: the host never sends
    // more, and the ring and the 32-bit window sums rely on these bounds.
    auto slider_value = [&](slider::position p) {
        return std::clamp(track[p], SLIDERS[p].minimum, SLIDERS[p].maximum);
    };
    const int threshold = slider_value(slider::threshold);
    const int degree = slider_value(slider::degree);

    nr_settings s;
    int base_threshold = threshold * 5;
    if (check[check_box::extend_threshold] != 0) base_threshold <<= 2;

    s.neighbours = slider_value(slider::neighbours);
    s.spatial_threshold = base_threshold + 1;
    s.luma_threshold = temporal_threshold(slider_value(slider::luma_percent), base_threshold);
    s.chroma_threshold = temporal_threshold(slider_value(slider::chroma_percent), base_threshold);
    // The editor's spatial mode is the window's number, plus 3 when the
    // weighted box holds exactly 1 and there is a window to weight.
    s.window = spatial_window(slider_value(slider::window));
    s.weighted = s.window != spatial_window::none && check[check_box::weighted] == 1;
    s.neighbour_weight = degree >> 1;
    s.centre_weight = (101 - s.neighbour_weight) * 2;
    s.process_chroma = check[check_box::luma_only] != 1;
    s.keyframe_bound = check[check_box::keyframe_bound] != 0;
    return s;
}

}  // namespace nr
