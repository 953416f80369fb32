// Placing one frame into its slot: the plain copy or the spatial pre-filter.
#pragma once

#include "nr/pixel.h"
#include "nr/row_bands.h"
#include "nr/settings.h"

namespace nr {

// Fills `dst` with the picture `src` run through the spatial pre-filter that
// `s.window` and `s.weighted` select. Without a window it copies `h` whole
// stride rows (filler included); a window writes only the `w` x `h` image
// pixels. `src` and
// `dst` are distinct pictures of stride `g.max_w`; `src` is only read.
void prefilter_frame(const pixel_yc* src, pixel_yc* dst, const geometry& g, const nr_settings& s);

// The same into `dst` of row stride `dst_stride`, which holds only the
// w x h image pixels in every case. With an `executor`, bands of rows may run
// on its threads; the result is the same.
void prefilter_frame(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g,
                     const nr_settings& s, band_executor* executor = nullptr);

}  // namespace nr
