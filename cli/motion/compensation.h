// A neighbouring frame moved onto the current one by the motion search's
// vectors, at the filter's own scale, luma and chroma together (the
// filter's pixels carry chroma at every pixel, so the cells' vectors serve
// both: for 4:2:0 they are half as long in chroma samples).
#pragma once

#include "cli/motion/motion_search.h"
#include "nr/pixel.h"

namespace cli {

// Writes rows row_begin .. row_end - 1 of the w x h picture `neighbour`
// (row stride `stride`) as seen through `cells`, a full-size motion field
// (motion_field::cells) for that size, into `out` (row stride `out_stride`,
// its first row being row_begin). Each cell's vector moves the SAD_BLOCK
// window centred on the cell; the windows overlap by half and are blended
// with weights that fall off linearly toward their edges and add up to the
// same everywhere, so no block's edge shows where neighbouring vectors
// differ. Where every window over a pixel has the same vector, the pixel is
// the neighbour's pixel at that vector exactly. Reads past the picture's
// edges take the edge pixel.
void compensate_rows(const nr::pixel_yc* neighbour, int w, int h, int stride,
                     const motion_vector* cells, int row_begin, int row_end, nr::pixel_yc* out,
                     int out_stride);

}  // namespace cli
