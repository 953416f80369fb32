// The spatial pre-filter: selective window averages, plain and weighted.
#pragma once

#include "nr/kernels.h"
#include "nr/pixel.h"
#include "nr/row_bands.h"
#include "nr/settings.h"

namespace nr {

// Spatial modes 1 to 6 (vertical pair, 3x3, 5x5; plain, then weighted).
// Writes only the w x h image pixels of `dst`, a picture of row stride
// `dst_stride`; reads only the image pixels of `src`, of row stride
// `g.max_w`. Uses spatial_mode, spatial_threshold, process_chroma and, for
// modes 4 to 6, neighbour_weight and centre_weight. Runs the fastest kernel
// the processor has; with an `executor`, on bands of rows on its threads too.
// Any other mode (0) copies the image pixels as they are.
void spatial_prefilter(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g,
                       const nr_settings& s, band_executor* executor = nullptr);
// The same with `dst` of the source's stride.
inline void spatial_prefilter(const pixel_yc* src, pixel_yc* dst, const geometry& g,
                              const nr_settings& s) {
    spatial_prefilter(src, dst, g.max_w, g, s);
}

// The kernel's description of spatial mode 1 to 6 of `s` over all rows of
// the picture, `dst` of stride `dst_stride` (the source's when 0).
spatial_pass spatial_pass_for(const pixel_yc* src, pixel_yc* dst, const geometry& g,
                              const nr_settings& s, int dst_stride = 0);

}  // namespace nr
