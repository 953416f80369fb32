/*
 * Converts one frame's stored samples into a picture of pixels and writes picture rows back. Each
 * public function uses the AVX2 path when vector_conversions allows it for an x86 build, and
 * otherwise the plain form. The plain forms read and write little-endian words above 8 bits. They
 * take planes in the order luma, cb, cr.
 */
#include "cli/frame/frame_conversion.h"

#include <cstddef>

#include "nr/kernels.h"

#if defined(__i386__) || defined(__x86_64__)
// Marks x86 builds, the only ones that compile the AVX2 conversions.
#define VELMORA_X86 1
#include "cli/frame/x86/frame_conversion_avx2.h"
#endif

namespace cli {

namespace {

#ifdef VELMORA_X86
// Fills the shape only when vector code applies; on false the shape is left unset and must not be
// used.
bool vector_conversions_for(const frame_format& f, frame_shape8& shape) {
    if (!vector_conversions(f)) return false;
    shape.width = f.width;
    shape.height = f.height;
    shape.mono = f.layout == chroma_layout::mono;
    shape.step_x = f.chroma_step_x();
    shape.step_y = f.chroma_step_y();
    shape.chroma_width = f.chroma_width();
    shape.luma_bytes = f.luma_bytes();
    shape.chroma_plane_bytes = f.chroma_plane_bytes();
    return true;
}
#endif

}  // namespace

bool vector_conversions(const frame_format& f) {
#ifdef VELMORA_X86
    // Tied to the kernels' active level, so a lower level chosen at run time also turns off these
    // conversions.
    return f.depth == 8 && nr::active_kernels().level == nr::simd_level::avx2;
#else
    (void)f;
    return false;
#endif
}

void samples_to_picture(const uint8_t* samples, const frame_format& f,
                        const sample_conversion& conv, nr::pixel_yc* picture) {
#ifdef VELMORA_X86
    frame_shape8 shape;
    if (vector_conversions_for(f, shape)) return samples_to_picture_avx2(samples, shape, picture);
#endif
    samples_to_picture_plain(samples, f, conv, picture);
}

void picture_rows_to_samples(const nr::pixel_yc* rows, int first_row, int end_row,
                             const frame_format& f, const sample_conversion& conv,
                             uint8_t* samples) {
#ifdef VELMORA_X86
    frame_shape8 shape;
    if (vector_conversions_for(f, shape))
        return picture_rows_to_samples_avx2(rows, first_row, end_row, shape, samples);
#endif
    picture_rows_to_samples_plain(rows, first_row, end_row, f, conv, samples);
}

void samples_to_picture_plain(const uint8_t* samples, const frame_format& f,
                              const sample_conversion& conv, nr::pixel_yc* picture) {
    // Above 8 bits each sample is two bytes, and sample_at and put_sample index in samples rather
    // than bytes.
    const bool wide = f.bytes_per_sample() == 2;
    const size_t w = size_t(f.width);
    for (int y = 0; y < f.height; ++y) {
        nr::pixel_yc* row = picture + size_t(y) * w;
        const size_t first = size_t(y) * w;
        for (size_t x = 0; x < w; ++x) row[x].y = conv.luma(sample_at(samples, first + x, wide));
    }
    if (f.layout == chroma_layout::mono) {
        // Mono frames have no chroma planes, so every pixel's chroma is set to zero.
        for (size_t i = 0; i < w * size_t(f.height); ++i) picture[i].cb = picture[i].cr = 0;
        return;
    }
    const uint8_t* cb_plane = samples + f.luma_bytes();
    const uint8_t* cr_plane = cb_plane + f.chroma_plane_bytes();
    const int sx = f.chroma_step_x(), sy = f.chroma_step_y();
    const size_t cw = size_t(f.chroma_width());
    for (int y = 0; y < f.height; ++y) {
        nr::pixel_yc* row = picture + size_t(y) * w;
        // For 4:2:0 at width 5, the chroma width is 3, and pixel (4, 3) reads sample 1 * 3 + 4 / 2
        // = 5.
        const size_t chroma_row = size_t(y / sy) * cw;
        for (size_t x = 0; x < w; ++x) {
            const size_t i = chroma_row + x / sx;
            row[x].cb = conv.chroma(sample_at(cb_plane, i, wide));
            row[x].cr = conv.chroma(sample_at(cr_plane, i, wide));
        }
    }
}

void picture_rows_to_samples_plain(const nr::pixel_yc* rows, int first_row, int end_row,
                                   const frame_format& f, const sample_conversion& conv,
                                   uint8_t* samples) {
    const bool wide = f.bytes_per_sample() == 2;
    const size_t w = size_t(f.width);
    for (int y = first_row; y < end_row; ++y) {
        const nr::pixel_yc* row = rows + size_t(y - first_row) * w;
        const size_t first = size_t(y) * w;
        for (size_t x = 0; x < w; ++x)
            put_sample(samples, first + x, conv.luma_code(row[x].y), wide);
    }
    if (f.layout == chroma_layout::mono) return;

    uint8_t* cb_plane = samples + f.luma_bytes();
    uint8_t* cr_plane = cb_plane + f.chroma_plane_bytes();
    const int sx = f.chroma_step_x(), sy = f.chroma_step_y();
    const int cw = f.chroma_width();
    // The loop starts at the chroma row holding first_row and runs while that row's first pixel
    // row is before end_row. An odd first_row for 4:2:0 would rewrite a chroma row from a picture
    // row outside `rows`.
    for (int cy = first_row / sy; cy * sy < end_row; ++cy) {
        const int y0 = cy * sy;
        // At an odd height the last chroma row covers a single pixel row.
        const int rows_covered = (y0 + sy <= f.height) ? sy : f.height - y0;
        for (int cx = 0; cx < cw; ++cx) {
            const int x0 = cx * sx;
            const int columns_covered = (x0 + sx <= f.width) ? sx : f.width - x0;
            // For 4:2:0 at 5 x 3, the last sample covers one pixel (n = 1), the others on the last
            // row 2, and the rest 4.
            const int n = rows_covered * columns_covered;
            int cb_sum = 0, cr_sum = 0;
            for (int dy = 0; dy < rows_covered; ++dy) {
                // The index is relative to first_row, because `rows` begins at that row.
                const nr::pixel_yc* p = rows + size_t(y0 + dy - first_row) * w + x0;
                for (int dx = 0; dx < columns_covered; ++dx) {
                    cb_sum += p[dx].cb;
                    cr_sum += p[dx].cr;
                }
            }
            const size_t i = size_t(cy) * size_t(cw) + size_t(cx);
            put_sample(cb_plane, i, conv.chroma_code_of_sum(cb_sum, n), wide);
            put_sample(cr_plane, i, conv.chroma_code_of_sum(cr_sum, n), wide);
        }
    }
}

}  // namespace cli
