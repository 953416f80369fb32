// The temporal average: each channel of the current frame averaged with the
// neighbour values that lie within the temporal threshold of it.
#pragma once

#include "nr/pixel.h"
#include "nr/row_bands.h"
#include "nr/settings.h"

namespace nr {

// Writes into `out` the current pre-filtered picture `current` averaged, per
// pixel and channel, with those values of the `neighbour_count` (0..6)
// pictures in `neighbours` that differ from the current value by less than
// the channel's threshold. Sums wrap as signed 16-bit values and the division
// by the number of values taken truncates toward zero. With `process_chroma`
// false, cb and cr are copied from `current`. `current` and the neighbours
// have row stride `stride`; `out` has row stride `g.max_w`, of which only
// the w x h image pixels are written. Runs the fastest kernel the processor
// has; with an `executor`, bands of rows may run on its threads, with the
// same result.
void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, int stride, pixel_yc* out, const geometry& g,
                      const nr_settings& s, band_executor* executor = nullptr);

}  // namespace nr
