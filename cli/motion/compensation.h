// A neighbouring frame moved onto the current one by the motion search's
// vectors, at the filter's own scale, luma and chroma together (the
// filter's pixels carry chroma at every pixel, so the cells' vectors serve
// both: for 4:2:0 they are half as long in chroma samples).
#pragma once

#include "cli/motion/motion_search.h"
#include "nr/pixel.h"

namespace cli {

// One run of MOTION_CELL output pixels that four windows cover, every
// window's pixels of the run inside the picture: from[k] is the run's first
// pixel as window k moves it (0 top left, 1 top right, 2 bottom left,
// 3 bottom right), `out` where the run goes.
struct blend_job {
    const nr::pixel_yc* from[4];
    nr::pixel_yc* out;
};

// Blends `count` runs of one output row, whose top windows weigh `wy_top`
// and bottom ones `wy_bottom` (their sum is 2 MOTION_CELL); across the run
// the left windows weigh 2 MOTION_CELL - 1 - 2t at pixel t, the right ones
// 2t + 1. Each channel is the weighted sum over 256, rounded to nearest,
// halves up. The plain form (blend_runs_plain) is the reference the vector
// forms (cli/motion/x86/) must equal for any values.
using blend_kernel = void (*)(const blend_job* jobs, int count, int wy_top, int wy_bottom);

void blend_runs_plain(const blend_job* jobs, int count, int wy_top, int wy_bottom);

// Writes rows row_begin .. row_end - 1 of the w x h picture `neighbour`
// (row stride `stride`) as seen through `cells`, a full-size motion field
// (motion_field::cells) for that size, into `out` (row stride `out_stride`,
// its first row being row_begin). Each cell's vector moves the SAD_BLOCK
// window centred on the cell; the windows overlap by half and are blended
// with weights that fall off linearly toward their edges and add up to the
// same everywhere, so no block's edge shows where neighbouring vectors
// differ. Where every window over a pixel has the same vector, the pixel is
// the neighbour's pixel at that vector exactly. Reads past the picture's
// edges take the edge pixel. `blend` does the runs whose windows all lie
// inside the picture; every form gives the same pixels.
void compensate_rows(const nr::pixel_yc* neighbour, int w, int h, int stride,
                     const motion_vector* cells, int row_begin, int row_end, nr::pixel_yc* out,
                     int out_stride, blend_kernel blend = blend_runs_plain);

}  // namespace cli
