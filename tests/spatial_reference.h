// The spatial pre-filter written the slow and obvious way: every window
// pixel is tested against the picture's bounds. The filter's fast form must
// give exactly the same pictures.
#pragma once

#include "nr/pixel.h"
#include "nr/settings.h"

namespace test {

// Spatial modes 1 to 6 into the w x h image pixels of `dst`; nothing else of
// `dst` is written and nothing outside the image of `src` is read.
void reference_spatial_prefilter(const nr::pixel_yc* src, nr::pixel_yc* dst, const nr::geometry& g,
                                 const nr::nr_settings& s);

}  // namespace test
