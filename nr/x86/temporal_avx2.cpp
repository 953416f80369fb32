// The temporal pass, 16 pixels at a time in AVX2: 96 bytes, three vectors of
// sixteen 16-bit lanes whose channels run y, cb, cr, y, ... across them.
#include <immintrin.h>

#include "nr/temporal_pixel.h"
#include "nr/x86/temporal_sse2_step.h"
#include "nr/x86/x86_kernels.h"

namespace nr {

namespace {

struct avx2_thresholds {
    __m256i lane[3];  // biased by 0x8000, as in sse2_thresholds
};

avx2_thresholds avx2_lane_thresholds(const temporal_pass& p) {
    alignas(32) int16_t t[48];
    for (int i = 0; i < 48; ++i)
        t[i] = int16_t((i % 3 == 0 ? p.luma_threshold : p.chroma_threshold) - 0x8000);
    avx2_thresholds out;
    for (int k = 0; k < 3; ++k)
        out.lane[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t + 16 * k));
    return out;
}

inline __m256i avx2_close(__m256i c, __m256i b, __m256i biased_threshold) {
    const __m256i distance = _mm256_sub_epi16(_mm256_max_epi16(c, b), _mm256_min_epi16(c, b));
    const __m256i bias = _mm256_set1_epi16(int16_t(0x8000));
    return _mm256_cmpgt_epi16(biased_threshold, _mm256_xor_si256(distance, bias));
}

// sum / taken per lane for taken 1..7, truncating toward zero: the sum times
// the smallest single-precision value not below 1 / taken, truncated. Not
// below, so exact multiples reach their quotient; the excess stays under
// 2^-7 for sums of at most 32768 in size, far below the 1/7 by which any
// other quotient misses the next integer. (Every sum and divisor is checked
// against plain division by the tests.)
inline __m256 quotient_factor(__m256i taken32) {
    const __m256 factors = _mm256_setr_ps(1.0f, 1.0f, 0x1p-1f, 0x1.555556p-2f, 0x1p-2f,
                                          0x1.99999ap-3f, 0x1.555556p-3f, 0x1.24924ap-3f);
    return _mm256_permutevar8x32_ps(factors, taken32);
}

inline __m256i avx2_divide(__m256i sum, __m256i taken) {
    const __m256i sum_lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(sum));
    const __m256i sum_hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(sum, 1));
    const __m256i taken_lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(taken));
    const __m256i taken_hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(taken, 1));
    const __m256i q_lo = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(sum_lo), quotient_factor(taken_lo)));
    const __m256i q_hi = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(sum_hi), quotient_factor(taken_hi)));
    // The pack interleaves 64-bit quarters per 128-bit half: put them back in order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(q_lo, q_hi), 0xD8);
}

template <int N>
inline void avx2_temporal_16(const temporal_pass& p, size_t index, const avx2_thresholds& t) {
    const __m256i one = _mm256_set1_epi16(1);
    const int16_t* c = &p.current[index].y;
    __m256i centre[3], sum[3], taken[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16 * k));
        sum[k] = centre[k];
        taken[k] = one;
    }
    for (int i = 0; i < N; ++i) {
        const int16_t* b = &p.neighbours[i][index].y;
        for (int k = 0; k < 3; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 16 * k));
            const __m256i close = avx2_close(centre[k], v, t.lane[k]);
            sum[k] = _mm256_add_epi16(sum[k], _mm256_and_si256(close, v));
            taken[k] = _mm256_sub_epi16(taken[k], close);
        }
    }
    int16_t* out = &p.out[index].y;
    for (int k = 0; k < 3; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * k), avx2_divide(sum[k], taken[k]));
}

template <int N>
void run(const temporal_pass& p) {
    const avx2_thresholds t = avx2_lane_thresholds(p);
    const sse2_thresholds t8 = sse2_lane_thresholds(p);
    for_each_temporal_row(p, [&](size_t offset) {
        int x = 0;
        for (; x + 16 <= p.w; x += 16) avx2_temporal_16<N>(p, offset + x, t);
        if (x + 8 <= p.w) {
            sse2_temporal_8<N>(p, offset + x, t8);
            x += 8;
        }
        for (; x < p.w; ++x) p.out[offset + x] = temporal_average_pixel(p, offset + x);
    });
}

}  // namespace

void temporal_pass_avx2(const temporal_pass& p) {
    switch (p.neighbour_count) {
        case 1: return run<1>(p);
        case 2: return run<2>(p);
        case 3: return run<3>(p);
        case 4: return run<4>(p);
        case 5: return run<5>(p);
        case 6: return run<6>(p);
        default: return run<0>(p);
    }
}

}  // namespace nr
