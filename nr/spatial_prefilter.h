// The spatial pre-filter: selective window averages, plain and weighted.
#pragma once

#include "nr/kernels.h"
#include "nr/pixel.h"
#include "nr/row_bands.h"
#include "nr/settings.h"

namespace nr {

// Spatial modes 1 to 6 (vertical pair, 3x3, 5x5; plain, then weighted).
// Writes only the w x h image pixels of `dst`; reads only the image pixels
// of `src`. Uses spatial_mode, spatial_threshold, process_chroma and, for
// modes 4 to 6, neighbour_weight and centre_weight. Runs the fastest kernel
// the processor has; with an `executor`, on bands of rows on its threads too.
void spatial_prefilter(const pixel_yc* src, pixel_yc* dst, const geometry& g, const nr_settings& s,
                       band_executor* executor = nullptr);

// The kernel's description of spatial mode 1 to 6 of `s` over all rows of
// the picture.
spatial_pass spatial_pass_for(const pixel_yc* src, pixel_yc* dst, const geometry& g,
                              const nr_settings& s);

}  // namespace nr
