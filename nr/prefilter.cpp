#include "nr/prefilter.h"

#include <cstring>

#include "nr/spatial_prefilter.h"

namespace nr {

void prefilter_frame(const pixel_yc* src, pixel_yc* dst, const geometry& g, const nr_settings& s) {
    if (s.spatial_mode == 0) {
        std::memcpy(dst, src, g.used_pixels() * sizeof(pixel_yc));
        return;
    }
    spatial_prefilter(src, dst, g, s);
}

void prefilter_frame(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g,
                     const nr_settings& s) {
    if (s.spatial_mode == 0) {
        for (int y = 0; y < g.h; ++y)
            std::memcpy(dst + size_t(y) * size_t(dst_stride), src + size_t(y) * size_t(g.max_w),
                        size_t(g.w) * sizeof(pixel_yc));
        return;
    }
    spatial_prefilter(src, dst, dst_stride, g, s);
}

}  // namespace nr
