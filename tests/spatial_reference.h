// The spatial pre-filter written the slow and obvious way: every window
// pixel is tested against the picture's bounds. The filter's fast form must
// give exactly the same pictures.
#pragma once

#include "nr/pixel.h"
#include "nr/settings.h"

namespace test {

// The editor's spatial mode: 0 none, 1..3 the plain windows (vertical, 3x3,
// 5x5), 4..6 the same weighted; as the settings' window and weighted flag.
inline void set_spatial_mode(nr::nr_settings& s, int mode) {
    s.weighted = mode >= 4;
    s.window = nr::spatial_window(s.weighted ? mode - 3 : mode);
}
inline int spatial_mode(const nr::nr_settings& s) { return int(s.window) + (s.weighted ? 3 : 0); }

// Spatial modes 1 to 6 into the w x h image pixels of `dst`; nothing else of
// `dst` is written and nothing outside the image of `src` is read.
void reference_spatial_prefilter(const nr::pixel_yc* src, nr::pixel_yc* dst, const nr::geometry& g,
                                 const nr::nr_settings& s);

}  // namespace test
