// The temporal pass in plain C++: one sweep that reads each picture once and
// writes each output pixel once.
#include "nr/kernels.h"
#include "nr/temporal_pixel.h"

namespace nr {

void temporal_pass_scalar(const temporal_pass& p) {
    for_each_temporal_row(p, [&](size_t offset, pixel_yc* out) {
        for (int x = 0; x < p.w; ++x) out[x] = temporal_average_pixel(p, offset + x);
    });
}

}  // namespace nr
