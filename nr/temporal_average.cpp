#include "nr/temporal_average.h"

#include <algorithm>

#include "nr/kernels.h"

namespace nr {

void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, pixel_yc* out, const geometry& g, const nr_settings& s) {
    temporal_pass pass;
    pass.current = current;
    pass.neighbours = neighbours;
    pass.neighbour_count = neighbour_count;
    pass.out = out;
    pass.w = g.w;
    pass.h = g.h;
    pass.stride = g.max_w;
    // A threshold of 0 or less takes nothing: not comparing cb and cr at all
    // gives the same result.
    pass.luma_threshold = std::max(s.luma_threshold, 0);
    pass.chroma_threshold = s.process_chroma ? std::max(s.chroma_threshold, 0) : 0;

    // The vector lanes hold thresholds up to 32768, far beyond what the
    // sliders give; anything wider goes to the plain form.
    constexpr int widest_lane_threshold = 32768;
    if (pass.luma_threshold > widest_lane_threshold ||
        pass.chroma_threshold > widest_lane_threshold)
        temporal_pass_scalar(pass);
    else
        active_kernels().temporal(pass);
}

}  // namespace nr
