#include "nr/temporal_average.h"

#include <algorithm>
#include <cstring>

#include "nr/kernels.h"

namespace nr {

void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, pixel_yc* out, const geometry& g, const nr_settings& s) {
    temporal_average(current, neighbours, neighbour_count, g.max_w, out, g, s);
    // The stride filler of every row, from the current picture.
    const size_t stride = size_t(g.max_w), filler = stride - size_t(g.w);
    if (filler == 0) return;
    for (int y = 0; y < g.h; ++y)
        std::memcpy(out + size_t(y) * stride + size_t(g.w), current + size_t(y) * stride + size_t(g.w),
                    filler * sizeof(pixel_yc));
}

void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, int stride, pixel_yc* out, const geometry& g,
                      const nr_settings& s) {
    temporal_pass pass;
    pass.current = current;
    pass.neighbours = neighbours;
    pass.neighbour_count = neighbour_count;
    pass.out = out;
    pass.w = g.w;
    pass.h = g.h;
    pass.stride = stride;
    pass.out_stride = g.max_w;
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
