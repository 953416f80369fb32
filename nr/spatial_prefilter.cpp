#include "nr/spatial_prefilter.h"

#include <cstring>

namespace nr {

spatial_pass spatial_pass_for(const pixel_yc* src, pixel_yc* dst, const geometry& g,
                              const nr_settings& s, int dst_stride) {
    spatial_pass pass;
    pass.src = src;
    pass.dst = dst;
    pass.w = g.w;
    pass.h = g.h;
    pass.src_stride = g.max_w;
    pass.dst_stride = dst_stride != 0 ? dst_stride : g.max_w;
    pass.row_begin = 0;
    pass.row_end = g.h;
    const bool weighted = s.spatial_mode >= 4;
    pass.window = weighted ? s.spatial_mode - 3 : s.spatial_mode;
    pass.threshold = s.spatial_threshold;
    // The plain modes are the blend with neighbour weight 1 and the centre's
    // start weight: 2 for the vertical pair (which does not hold the centre),
    // 1 for the squares (whose window holds the centre, so it weighs two
    // there as well).
    pass.neighbour_weight = weighted ? s.neighbour_weight : 1;
    pass.centre_weight = weighted ? s.centre_weight : (pass.window == 1 ? 2 : 1);
    pass.chroma = s.process_chroma;
    return pass;
}

void spatial_prefilter(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g,
                       const nr_settings& s) {
    if (s.spatial_mode < 1 || s.spatial_mode > 6) {
        // Not a window mode (the settings never hold one): the image as it is.
        for (int y = 0; y < g.h; ++y)
            std::memcpy(dst + size_t(y) * size_t(dst_stride), src + size_t(y) * g.max_w,
                        size_t(g.w) * sizeof(pixel_yc));
        return;
    }
    const spatial_pass pass = spatial_pass_for(src, dst, g, s, dst_stride);
    constexpr int widest_vector_threshold = 65536;
    if (pass.threshold < 1 || pass.threshold > widest_vector_threshold)
        spatial_pass_scalar(pass);
    else
        active_kernels().spatial(pass);
}

}  // namespace nr
