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
// false, cb and cr are copied from `current`. `out` receives h whole stride
// rows (the filler copied from `current`); rows from h on are not touched.
// One sweep with the fastest kernel the processor runs.
void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, pixel_yc* out, const geometry& g, const nr_settings& s);

// The same from `current` and neighbours of row stride `stride` into `out`
// of row stride `g.max_w`, of which only the w x h image pixels are written.
// With an `executor`, bands of rows may run on its threads, with the same
// result.
void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, int stride, pixel_yc* out, const geometry& g,
                      const nr_settings& s, band_executor* executor = nullptr);

}  // namespace nr
