// Eight pixels of the temporal pass in 128-bit vectors. Eight pixels are 48
// bytes: three vectors of eight 16-bit lanes whose channels run y, cb, cr,
// y, ... across them, so every lane is averaged on its own with its
// channel's threshold and nothing needs to be regrouped.
//
// Internal linkage on purpose: the SSE2 and the AVX2 files each build their
// own copy (see nr/temporal_pixel.h).
#pragma once

#include <emmintrin.h>

#include "nr/kernels.h"

namespace nr {

// Per-lane thresholds of the three vectors of an 8-pixel group, biased by
// 0x8000 so that a signed 16-bit compare orders them as unsigned.
struct sse2_thresholds {
    __m128i lane[3];
};

static inline sse2_thresholds sse2_lane_thresholds(const temporal_pass& p) {
    alignas(16) int16_t t[24];
    for (int i = 0; i < 24; ++i)
        t[i] = int16_t((i % 3 == 0 ? p.luma_threshold : p.chroma_threshold) - 0x8000);
    sse2_thresholds out;
    for (int k = 0; k < 3; ++k) out.lane[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t + 8 * k));
    return out;
}

// All ones in the lanes where |c - b| < threshold. max - min wraps to the
// exact distance 0..65535 read as unsigned.
static inline __m128i sse2_close(__m128i c, __m128i b, __m128i biased_threshold) {
    const __m128i distance = _mm_sub_epi16(_mm_max_epi16(c, b), _mm_min_epi16(c, b));
    const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
    return _mm_cmplt_epi16(_mm_xor_si128(distance, bias), biased_threshold);
}

// sum / taken per lane, truncating toward zero, for taken 1..7. Single
// precision is exact here: both operands are exact, and a quotient of at
// most 32768 in size misses a fraction of at least 1/7 by far less than the
// rounding error of the division can reach.
static inline __m128i sse2_divide(__m128i sum, __m128i taken) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sum_lo = _mm_srai_epi32(_mm_unpacklo_epi16(sum, sum), 16);
    const __m128i sum_hi = _mm_srai_epi32(_mm_unpackhi_epi16(sum, sum), 16);
    const __m128 div_lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(taken, zero));
    const __m128 div_hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(taken, zero));
    const __m128i q_lo = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum_lo), div_lo));
    const __m128i q_hi = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum_hi), div_hi));
    return _mm_packs_epi32(q_lo, q_hi);
}

// Averages the 8 pixels at `index` of every picture of the pass; `N` is the
// number of neighbours, `neighbours` the pass's pictures.
template <int N>
static inline void sse2_temporal_8(const temporal_pass& p, size_t index,
                                   const sse2_thresholds& t) {
    const __m128i one = _mm_set1_epi16(1);
    const int16_t* c = &p.current[index].y;
    __m128i centre[3], sum[3], taken[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * k));
        sum[k] = centre[k];
        taken[k] = one;
    }
    for (int i = 0; i < N; ++i) {
        const int16_t* b = &p.neighbours[i][index].y;
        for (int k = 0; k < 3; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * k));
            const __m128i close = sse2_close(centre[k], v, t.lane[k]);
            sum[k] = _mm_add_epi16(sum[k], _mm_and_si128(close, v));
            taken[k] = _mm_sub_epi16(taken[k], close);
        }
    }
    int16_t* out = &p.out[index].y;
    for (int k = 0; k < 3; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), sse2_divide(sum[k], taken[k]));
}

}  // namespace nr
