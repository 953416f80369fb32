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

}  // namespace nr
