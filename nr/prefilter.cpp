#include "nr/prefilter.h"

#include <cstring>

#include "nr/spatial_prefilter.h"

namespace nr {

void prefilter_frame(const pixel_yc* src, pixel_yc* dst, const geometry& g, const nr_settings& s) {
    if (!filters(s.window)) {
        std::memcpy(dst, src, g.used_pixels() * sizeof(pixel_yc));
        return;
    }
    spatial_prefilter(src, dst, g, s);
}

void prefilter_frame(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g,
                     const nr_settings& s, band_executor* executor) {
    // The spatial pre-filter copies the image pixels as they are without a window.
    spatial_prefilter(src, dst, dst_stride, g, s, executor);
}

}  // namespace nr
