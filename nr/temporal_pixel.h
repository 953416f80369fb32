// The temporal average of one pixel and the walk over the rows, shared by
// the plain and the vector temporal kernels.
//
// Everything here has internal linkage on purpose: each kernel file compiles
// its own copy for its own instruction set, so that the linker can never let
// a copy built for a newer processor stand in for the plain one.
#pragma once

#include <cstdlib>
#include <cstring>

#include "nr/kernels.h"

namespace nr {

// Adds `value` to the channel's running sum when it lies within the
// threshold of the current value.
static inline void take_if_close(int16_t current, int16_t value, int threshold, int16_t& sum,
                                 int& taken) {
    if (std::abs(int(current) - int(value)) < threshold) {
        sum = int16_t(sum + value);
        ++taken;
    }
}

// The averaged pixel at `index` (an offset valid in every picture of the pass).
static inline pixel_yc temporal_average_pixel(const temporal_pass& p, size_t index) {
    const pixel_yc c = p.current[index];
    pixel_yc sum = c;
    int taken_y = 1, taken_cb = 1, taken_cr = 1;
    for (int i = 0; i < p.neighbour_count; ++i) {
        const pixel_yc b = p.neighbours[i][index];
        take_if_close(c.y, b.y, p.luma_threshold, sum.y, taken_y);
        take_if_close(c.cb, b.cb, p.chroma_threshold, sum.cb, taken_cb);
        take_if_close(c.cr, b.cr, p.chroma_threshold, sum.cr, taken_cr);
    }
    return {int16_t(sum.y / taken_y), int16_t(sum.cb / taken_cb), int16_t(sum.cr / taken_cr)};
}

// Runs `row_kernel(offset, out)` for the image pixels of every row (`offset`
// is the index of the row's first pixel in the current picture and the
// neighbours, `out` that pixel of the output). Without neighbours the result
// is the current picture's image itself.
template <class RowKernel>
static inline void for_each_temporal_row(const temporal_pass& p, RowKernel&& row_kernel) {
    for (int row = 0; row < p.h; ++row) {
        const size_t offset = size_t(row) * size_t(p.stride);
        pixel_yc* out = p.out + size_t(row) * size_t(p.out_stride);
        if (p.neighbour_count == 0)
            std::memcpy(out, p.current + offset, size_t(p.w) * sizeof(pixel_yc));
        else
            row_kernel(offset, out);
    }
}

// Calls `run.template operator()<N>()` with N the pass's neighbour count
// (0 to 6) as a constant, so that every count gets its own unrolled kernel.
template <class Run>
static inline void with_neighbour_count(const temporal_pass& p, Run&& run) {
    switch (p.neighbour_count) {
    case 1: return run.template operator()<1>();
    case 2: return run.template operator()<2>();
    case 3: return run.template operator()<3>();
    case 4: return run.template operator()<4>();
    case 5: return run.template operator()<5>();
    case 6: return run.template operator()<6>();
    default: return run.template operator()<0>();
    }
}

}  // namespace nr
