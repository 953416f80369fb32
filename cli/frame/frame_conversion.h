// Whole frames, as the tool stores their samples whatever they came in, to
// and from pictures of the editor's pixels: each code through the sample
// conversion, chroma to one sample per pixel by replication and back as the
// rounded mean of the pixels each sample covers.
#pragma once

#include <cstdint>

#include "cli/frame/frame_format.h"
#include "cli/frame/sample_conversion.h"
#include "nr/pixel.h"

namespace cli {

// Fills `picture` (width x height pixels, stride width) from one frame's
// samples. Each chroma sample is given to every pixel it covers; where the
// width or height is odd, the last column or row of samples covers only the
// pixels that exist. Mono frames get cb = cr = 0.
void samples_to_picture(const uint8_t* samples, const frame_format& f,
                        const sample_conversion& conv, nr::pixel_yc* picture);

// Writes the rows first_row .. end_row - 1 of a picture into one frame's
// samples. `rows` is the picture's row first_row (stride width). Each chroma
// sample becomes the code nearest the mean of the n = 4, 2 or 1 pixels it
// covers that exist (code_from_chroma_sum). For 4:2:0, first_row must be even
// and end_row even or the height, so that every chroma row is whole.
void picture_rows_to_samples(const nr::pixel_yc* rows, int first_row, int end_row,
                             const frame_format& f, const sample_conversion& conv,
                             uint8_t* samples);

// Whether both conversions run vector code for frames of `f`: 8-bit frames
// when the core's kernels are AVX2, so that VELMORA_CPU caps these too.
bool vector_conversions(const frame_format& f);

// The plain forms of both conversions, which the vector code must match.
void samples_to_picture_plain(const uint8_t* samples, const frame_format& f,
                              const sample_conversion& conv, nr::pixel_yc* picture);
void picture_rows_to_samples_plain(const nr::pixel_yc* rows, int first_row, int end_row,
                                   const frame_format& f, const sample_conversion& conv,
                                   uint8_t* samples);

}  // namespace cli
