#include "nr/spatial_prefilter.h"

#include <cstring>

namespace nr {

// Placeholder until the window filters land: copies the image pixels.
void spatial_prefilter(const pixel_yc* src, pixel_yc* dst, const geometry& g, const nr_settings&) {
    for (int y = 0; y < g.h; ++y)
        std::memcpy(dst + size_t(y) * g.max_w, src + size_t(y) * g.max_w, size_t(g.w) * sizeof(pixel_yc));
}

}  // namespace nr
