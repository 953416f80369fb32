// The spatial pre-filter: selective window averages, plain and weighted.
#pragma once

#include "nr/kernels.h"
#include "nr/pixel.h"
#include "nr/row_bands.h"
#include "nr/settings.h"

namespace nr {

// The spatial windows (vertical pair, 3x3, 5x5; plain or weighted).
// Writes only the w x h image pixels of `dst`, a picture of row stride
// `dst_stride`; reads only the image pixels of `src`, of row stride
// `g.max_w`. Uses window, weighted, spatial_threshold, process_chroma and,
// when weighted, neighbour_weight and centre_weight. Runs the fastest kernel
// the processor has; with an `executor`, on bands of rows on its threads too.
// Without a window it copies the image pixels as they are.
void spatial_prefilter(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g,
                       const nr_settings& s, band_executor* executor = nullptr);

// The kernel's description of the window of `s` (not none) over all rows of
// the picture, `dst` of stride `dst_stride` (the source's when 0).
spatial_pass spatial_pass_for(const pixel_yc* src, pixel_yc* dst, const geometry& g,
                              const nr_settings& s, int dst_stride = 0);

}  // namespace nr
