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

constexpr int SSE2_GROUP = 8;                     // pixels per step
constexpr int SSE2_VECTOR_LANES = 8;              // 16-bit lanes per vector
constexpr int SSE2_GROUP_LANES = 3 * SSE2_GROUP;  // three channels of each pixel

// Per-lane thresholds minus one (the largest distance taken; -1 takes
// none) for the three vectors of an 8-pixel group.
struct sse2_reach {
    __m128i lane[3];
};

static inline sse2_reach sse2_lane_reach(const temporal_pass& p) {
    alignas(16) int16_t t[SSE2_GROUP_LANES];
    for (int i = 0; i < SSE2_GROUP_LANES; ++i)
        t[i] = int16_t((i % 3 == 0 ? p.luma_threshold : p.chroma_threshold) - 1);
    sse2_reach out;
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        out.lane[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t + SSE2_VECTOR_LANES * k));
    return out;
}

// The values a neighbour may take, c - reach .. c + reach. The saturating
// arithmetic clamps the range to the 16-bit values, which changes nothing;
// a reach of -1 gives an empty range, even at the extremes.
struct sse2_window {
    __m128i low, high;
};

static inline sse2_window sse2_accepted_range(__m128i centre, __m128i reach) {
    return {_mm_subs_epi16(centre, reach), _mm_adds_epi16(centre, reach)};
}

// All ones in the lanes where `b` lies outside the window.
static inline __m128i sse2_rejected(__m128i b, const sse2_window& w) {
    return _mm_or_si128(_mm_cmpgt_epi16(w.low, b), _mm_cmpgt_epi16(b, w.high));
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

// Averages the 8 pixels at `index` of the current picture and the neighbours
// into `result`; `N` is the number of neighbours.
template <int N>
static inline void sse2_temporal_8(const temporal_pass& p, size_t index, pixel_yc* result,
                                   const sse2_reach& r) {
    const int16_t* c = &p.current[index].y;
    __m128i sum[3], taken[3];
    sse2_window window[3];
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k) {
        sum[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + SSE2_VECTOR_LANES * k));
        window[k] = sse2_accepted_range(sum[k], r.lane[k]);
        taken[k] = _mm_set1_epi16(N + 1);
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        const int16_t* b = &p.neighbours[i][index].y;
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + SSE2_VECTOR_LANES * k));
            const __m128i rejected = sse2_rejected(v, window[k]);
            sum[k] = _mm_add_epi16(sum[k], _mm_andnot_si128(rejected, v));
            taken[k] = _mm_add_epi16(taken[k], rejected);
        }
    }
    int16_t* out = &result->y;
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + SSE2_VECTOR_LANES * k),
                         sse2_divide(sum[k], taken[k]));
}

}  // namespace nr
