// The conversions between 8-bit frames and pictures of the editor's pixels
// (see cli/frame/frame_conversion.h), sixteen pixels at a time in AVX2. Call
// them only when the processor has AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nr/pixel.h"

namespace cli {

// What the conversions need to know of an 8-bit frame, in plain numbers
// (the vector code calls no function of the rest of the program).
struct frame_shape8 {
    int width = 0, height = 0;
    bool mono = false;
    int step_x = 1, step_y = 1;  // pixels per chroma sample, across and down
    int chroma_width = 0;
    size_t luma_bytes = 0, chroma_plane_bytes = 0;
};

void samples_to_picture_avx2(const uint8_t* samples, const frame_shape8& f, nr::pixel_yc* picture);
void picture_rows_to_samples_avx2(const nr::pixel_yc* rows, int first_row, int end_row,
                                  const frame_shape8& f, uint8_t* samples);

}  // namespace cli
