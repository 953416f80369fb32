// 8-bit frames to and from pictures, sixteen pixels at a time. The formulas
// are the 8-bit conversions of cli/frame/sample_conversion.cpp, in
// 16- and 32-bit lanes; the chroma means are pairwise sums (madd) of
// neighbouring pixels.
#include "cli/frame/x86/frame_conversion_avx2.h"

#include <immintrin.h>

#include "nr/x86/pixel_shuffles_avx2.h"

namespace cli {

namespace {

using nr::pixel_yc;

// The 8-bit formulas, one value at a time, for the columns left over at the
// right edge.
int16_t luma_of(int code) { return int16_t(((code * 1197) >> 6) - 299); }
// Worked: code 240 gives (112 * 4681 + 164) >> 8 = 2048, code 16 gives -524108 >> 8 = -2048, and
// code 128 gives 164 >> 8 = 0.
int16_t chroma_of(int code) { return int16_t(((code - 128) * 4681 + 164) >> 8); }
uint8_t clamp_code(int code) { return uint8_t(code < 0 ? 0 : code > 255 ? 255 : code); }
// Value 0 gives 2048 >> 12 = 0, plus 16 = 16; value 4096 gives 899072 >> 12 = 219, plus 16 = 235.
uint8_t luma_code(int value) { return clamp_code(((value * 219 + 2048) >> 12) + 16); }
// The chroma code nearest the mean sum / n, n = 1, 2 or 4.
uint8_t chroma_code_of_sum(int sum, int n) {
    const int shift = 7 + (n == 4 ? 2 : n == 2 ? 1 : 0);
    // The single-value form (((C + 2048) * 7 + 64) >> 7) + 16 with C = sum / n, multiplied through
    // by n so only one rounding happens: 2048 * 7 + 64 = 14400, and n = 2 or 4 adds 1 or 2 to the
    // shift. Example: four values summing to 0 give 57600 >> 9 = 112, plus 16 = 128, the centre
    // code.
    return clamp_code(((sum * 7 + n * 14400) >> shift) + 16);
}

// Sixteen 8-bit codes as 16-bit lanes.
__m256i widen16(const uint8_t* codes) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
}

// ((code * 1197) >> 6) - 299 = ((code << 7) * (1197 << 3) >> 16) - 299, all unsigned.
__m256i luma_from_codes(__m256i codes) {
    // code << 7 is at most 32640, so it fits an unsigned lane, and 128 * 9576 = 1197 * 1024, so
    // the high 16 bits of the product are exactly (code * 1197) >> 6. Example: code 235 gives 4395
    // - 299 = 4096, code 16 gives 0.
    return _mm256_sub_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(codes, 7), _mm256_set1_epi16(9576)),
        _mm256_set1_epi16(299));
}

// v * m + a per 16-bit lane, in 32 bits (pairs (v, 1) times (m, a)),
// shifted right by SHIFT and narrowed back, lanes in order.
template <int SHIFT>
__m256i scaled(__m256i v, int16_t m, int16_t a) {
    const __m256i one = _mm256_set1_epi16(1);
    // m goes through uint16_t so a negative m cannot sign-extend over a in the upper half; each
    // madd pair then gives v * m + 1 * a in a full 32-bit lane, where a 16-bit product would
    // overflow.
    const __m256i factors = _mm256_set1_epi32(int32_t(uint16_t(m)) | int32_t(a) << 16);
    const __m256i lo =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, one), factors), SHIFT);
    const __m256i hi =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v, one), factors), SHIFT);
    // unpacklo and unpackhi work inside each 128-bit half, so lo holds lanes 0-3 and 8-11 and hi
    // lanes 4-7 and 12-15; packs_epi32 also packs per half, which puts the lanes back in order,
    // saturating to int16_t.
    return _mm256_packs_epi32(lo, hi);
}
template <int SHIFT>
__m128i scaled(__m128i v, int16_t m, int16_t a) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i factors = _mm_set1_epi32(int32_t(uint16_t(m)) | int32_t(a) << 16);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), factors), SHIFT);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, one), factors), SHIFT);
    return _mm_packs_epi32(lo, hi);
}

// ((code - 128) * 4681 + 164) >> 8.
__m256i chroma_from_codes(__m256i codes) {
    // Centring on 128 first keeps v in -128..127, a valid signed madd factor.
    return scaled<8>(_mm256_sub_epi16(codes, _mm256_set1_epi16(128)), 4681, 164);
}
__m128i chroma_from_codes(__m128i codes) {
    return scaled<8>(_mm_sub_epi16(codes, _mm_set1_epi16(128)), 4681, 164);
}

// Sixteen 16-bit codes (0..255 or beyond, clamped) as bytes.
void store_codes16(__m256i codes, uint8_t* out) {
    // packus saturates each lane to 0..255, the clamp of clamp_code; the low half carries pixels
    // 0-7, the extracted high half 8-15.
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// clamp(((v * 219 + 2048) >> 12) + 16) per lane.
__m256i luma_codes(__m256i values) {
    // The +16 is added in 16 bits; codes out of range are clamped only when store_codes16 packs
    // them to bytes.
    return _mm256_add_epi16(scaled<12>(values, 219, 2048), _mm256_set1_epi16(16));
}
// clamp(((v * 7 + 14400) >> 7) + 16), that is (((v + 2048) * 7 + 64) >> 7) + 16.
__m256i chroma_codes(__m256i values) {
    return _mm256_add_epi16(scaled<7>(values, 7, 14400), _mm256_set1_epi16(16));
}

// Eight chroma codes nearest the means of pixel pairs (and the pairs below
// them when `below`): ((sum * 7 + n * 14400) >> (7 + log2 n)) + 16, n = 2 or 4.
void store_pair_means(__m256i above, const __m256i* below, uint8_t* out) {
    const __m256i ones = _mm256_set1_epi16(1);
    // madd with ones adds each pair of neighbouring 16-bit lanes into one 32-bit sum: eight sums,
    // pixels 0+1, 2+3 and so on, in order across both halves.
    __m256i sum = _mm256_madd_epi16(above, ones);
    if (below) sum = _mm256_add_epi32(sum, _mm256_madd_epi16(*below, ones));
    // sum * 8 - sum is sum * 7 without a 32-bit multiply; the constant is n * 14400, n = 4 with
    // below and 2 without, matched by shift 9 or 8.
    const __m256i seven =
        _mm256_add_epi32(_mm256_slli_epi32(sum, 3),
                         _mm256_sub_epi32(_mm256_set1_epi32(below ? 4 * 14400 : 2 * 14400), sum));
    const __m256i scaled_sum = below ? _mm256_srai_epi32(seven, 9) : _mm256_srai_epi32(seven, 8);
    const __m256i codes = _mm256_add_epi32(scaled_sum, _mm256_set1_epi32(16));
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
    // Both packs saturate, so codes outside 0..255 are clamped; only the low eight bytes, one per
    // pixel pair, are written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace

void samples_to_picture_avx2(const uint8_t* samples, const frame_shape8& f, pixel_yc* picture) {
    const size_t w = size_t(f.width);
    const uint8_t* cb_plane = samples + f.luma_bytes;
    const uint8_t* cr_plane = cb_plane + f.chroma_plane_bytes;
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* luma = samples + size_t(y) * w;
        // y / step_y gives two picture rows one chroma row when step_y is 2; mono planes are never
        // read.
        const size_t chroma_row = f.mono ? 0 : size_t(y / f.step_y) * size_t(f.chroma_width);
        const uint8_t* cb = cb_plane + chroma_row;
        const uint8_t* cr = cr_plane + chroma_row;
        pixel_yc* out = picture + size_t(y) * w;
        size_t x = 0;
        for (; x + 16 <= w; x += 16) {
            const __m256i y16 = luma_from_codes(widen16(luma + x));
            __m256i cb16 = _mm256_setzero_si256(), cr16 = cb16;
            // Mono pictures keep chroma at 0, the centre of the editor's scale.
            if (f.mono) {
            } else if (f.step_x == 2) {
                // Eight samples, each given to two pixels.
                auto doubled = [](const uint8_t* codes) {
                    const __m128i c = chroma_from_codes(_mm_cvtepu8_epi16(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes))));
                    // unpacklo(c, c) repeats samples 0-3 as 0,0,1,1,..., unpackhi samples 4-7; the
                    // low half goes first, so pixel x + k takes sample k / 2.
                    return _mm256_set_m128i(_mm_unpackhi_epi16(c, c), _mm_unpacklo_epi16(c, c));
                };
                // x is a multiple of 16, so x / 2 is the first of the eight samples read.
                cb16 = doubled(cb + x / 2);
                cr16 = doubled(cr + x / 2);
            } else {
                cb16 = chroma_from_codes(widen16(cb + x));
                cr16 = chroma_from_codes(widen16(cr + x));
            }
            simd::store_interleaved16(y16, cb16, cr16, out + x);
        }
        for (; x < w; ++x) {
            const size_t i = x / size_t(f.step_x);
            out[x] = {luma_of(luma[x]), f.mono ? int16_t(0) : chroma_of(cb[i]),
                      f.mono ? int16_t(0) : chroma_of(cr[i])};
        }
    }
}

void picture_rows_to_samples_avx2(const pixel_yc* rows, int first_row, int end_row,
                                  const frame_shape8& f, uint8_t* samples) {
    const size_t w = size_t(f.width);
    for (int y = first_row; y < end_row; ++y) {
        // rows holds only picture rows first_row..end_row - 1, found at y - first_row, while
        // samples is the whole frame.
        const pixel_yc* row = rows + size_t(y - first_row) * w;
        uint8_t* out = samples + size_t(y) * w;
        size_t x = 0;
        for (; x + 16 <= w; x += 16)
            store_codes16(luma_codes(simd::load_planar16(row + x).y), out + x);
        for (; x < w; ++x) out[x] = luma_code(row[x].y);
    }
    if (f.mono) return;

    uint8_t* cb_plane = samples + f.luma_bytes;
    uint8_t* cr_plane = cb_plane + f.chroma_plane_bytes;
    const int sx = f.step_x, sy = f.step_y;
    // Each chroma row reads picture rows y0 .. y0 + rows_covered - 1 from rows, so all of them
    // must lie in first_row..end_row - 1: with step_y 2, first_row is even and end_row is even or
    // the height.
    for (int cy = first_row / sy; cy * sy < end_row; ++cy) {
        const int y0 = cy * sy;
        // Only the last chroma row of an odd height covers a single picture row: height 5 gives y0
        // = 4 and 5 - 4 = 1.
        const int rows_covered = y0 + sy <= f.height ? sy : f.height - y0;
        const pixel_yc* top = rows + size_t(y0 - first_row) * w;
        // Without a bottom row the means are of pixel pairs (n = 2) instead of 2x2 blocks (n = 4).
        const pixel_yc* bottom = rows_covered == 2 ? top + w : nullptr;
        uint8_t* cb = cb_plane + size_t(cy) * size_t(f.chroma_width);
        uint8_t* cr = cr_plane + size_t(cy) * size_t(f.chroma_width);
        int cx = 0;
        if (sx == 1) {
            for (; cx + 16 <= f.width; cx += 16) {
                const simd::planar16 p = simd::load_planar16(top + cx);
                store_codes16(chroma_codes(p.cb), cb + cx);
                store_codes16(chroma_codes(p.cr), cr + cx);
            }
        } else {
            // Sixteen pixels make eight samples; what is left, including a last sample over one
            // column of an odd width, goes to the scalar loop.
            for (; 2 * cx + 16 <= f.width; cx += 8) {
                const simd::planar16 p = simd::load_planar16(top + 2 * cx);
                if (bottom) {
                    const simd::planar16 q = simd::load_planar16(bottom + 2 * cx);
                    store_pair_means(p.cb, &q.cb, cb + cx);
                    store_pair_means(p.cr, &q.cr, cr + cx);
                } else {
                    store_pair_means(p.cb, nullptr, cb + cx);
                    store_pair_means(p.cr, nullptr, cr + cx);
                }
            }
        }
        // The columns left over, the last one perhaps covering a single pixel.
        for (; cx < f.chroma_width; ++cx) {
            const int x0 = cx * sx;
            // Example: width 7 and step 2 give cx = 3, x0 = 6 and 7 - 6 = 1 column.
            const int columns_covered = x0 + sx <= f.width ? sx : f.width - x0;
            const int n = rows_covered * columns_covered;
            int cb_sum = 0, cr_sum = 0;
            for (int dy = 0; dy < rows_covered; ++dy)
                for (int dx = 0; dx < columns_covered; ++dx) {
                    const pixel_yc& p = top[size_t(dy) * w + size_t(x0 + dx)];
                    cb_sum += p.cb;
                    cr_sum += p.cr;
                }
            // n is 1, 2 or 4, each a case of chroma_code_of_sum's shift.
            cb[cx] = chroma_code_of_sum(cb_sum, n);
            cr[cx] = chroma_code_of_sum(cr_sum, n);
        }
    }
}

}  // namespace cli
