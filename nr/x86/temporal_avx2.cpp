// The temporal pass, 16 pixels at a time in AVX2: 96 bytes, three vectors of
// sixteen 16-bit lanes whose channels run y, cb, cr, y, ... across them.
#include <immintrin.h>

#include "nr/temporal_pixel.h"
#include "nr/x86/temporal_sse2_step.h"
#include "nr/x86/x86_kernels.h"

namespace nr {

namespace {

struct avx2_reach {
    __m256i lane[3];  // per-lane thresholds minus one, as in sse2_reach
};

constexpr int GROUP = 16;               // pixels per step
constexpr int VECTOR_LANES = 16;        // 16-bit lanes per vector
constexpr int GROUP_LANES = 3 * GROUP;  // three channels of each pixel

avx2_reach avx2_lane_reach(const temporal_pass& p) {
    alignas(32) int16_t t[GROUP_LANES];
    for (int i = 0; i < GROUP_LANES; ++i)
        t[i] = int16_t((i % 3 == 0 ? p.luma_threshold : p.chroma_threshold) - 1);
    avx2_reach out;
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        out.lane[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t + VECTOR_LANES * k));
    return out;
}

// sum / taken per lane for taken 1..7, truncating toward zero, in 16-bit
// integers. For taken 3..7, |sum| / taken = (|sum| * m >> 16) >> 1 with
// m = ceil(2^17 / taken): the excess of m over 2^17 / taken is too small to
// carry any |sum| up to 32768 across the next integer (the tests check every
// sum and divisor). Taken 2 is a plain halving (m would need 17 bits), and
// taken 1 leaves the sum as it is.
constexpr int16_t divide_multiplier(int taken) {
    return taken >= 3 ? int16_t(((1 << 17) + taken - 1) / taken) : int16_t(0);
}
constexpr int16_t HALVES = -1;  // all ones: the lane keeps |sum| for the halving

inline __m256i avx2_divide(__m256i sum, __m256i taken) {
    // Byte tables looked up by lane, the same in both 128-bit halves: entry
    // t is the 16-bit value for taken t.
    constexpr auto at = divide_multiplier;
    const __m256i multipliers =
        _mm256_setr_epi16(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(0), at(1),
                          at(2), at(3), at(4), at(5), at(6), at(7));
    const __m256i halving =
        _mm256_setr_epi16(0, 0, HALVES, 0, 0, 0, 0, 0, 0, 0, HALVES, 0, 0, 0, 0, 0);
    // Byte indices of each lane's entry: 2t in the low byte, 2t + 1 in the high one.
    const __m256i index = _mm256_add_epi16(_mm256_mullo_epi16(taken, _mm256_set1_epi16(2 | 2 << 8)),
                                           _mm256_set1_epi16(0 | 1 << 8));
    const __m256i m = _mm256_shuffle_epi8(multipliers, index);
    const __m256i half = _mm256_shuffle_epi8(halving, index);
    const __m256i magnitude = _mm256_abs_epi16(sum);  // -32768 reads as 32768 unsigned
    const __m256i twice_quotient =
        _mm256_add_epi16(_mm256_mulhi_epu16(magnitude, m), _mm256_and_si256(magnitude, half));
    const __m256i quotient = _mm256_sign_epi16(_mm256_srli_epi16(twice_quotient, 1), sum);
    const __m256i alone = _mm256_cmpeq_epi16(taken, _mm256_set1_epi16(1));
    return _mm256_blendv_epi8(quotient, sum, alone);
}

template <int N>
inline void avx2_temporal_16(const temporal_pass& p, size_t index, pixel_yc* result,
                             const avx2_reach& r) {
    const int16_t* c = &p.current[index].y;
    __m256i sum[3], taken[3], low[3], high[3];
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k) {
        sum[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + VECTOR_LANES * k));
        low[k] = _mm256_subs_epi16(sum[k], r.lane[k]);  // see sse2_accepted_range
        high[k] = _mm256_adds_epi16(sum[k], r.lane[k]);
        taken[k] = _mm256_set1_epi16(N + 1);
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        const int16_t* b = &p.neighbours[i][index].y;
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + VECTOR_LANES * k));
            const __m256i rejected =
                _mm256_or_si256(_mm256_cmpgt_epi16(low[k], v), _mm256_cmpgt_epi16(v, high[k]));
            sum[k] = _mm256_add_epi16(sum[k], _mm256_andnot_si256(rejected, v));
            taken[k] = _mm256_add_epi16(taken[k], rejected);
        }
    }
    int16_t* out = &result->y;
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + VECTOR_LANES * k),
                            avx2_divide(sum[k], taken[k]));
}

template <int N>
void run(const temporal_pass& p) {
    const avx2_reach r = avx2_lane_reach(p);
    const sse2_reach r8 = sse2_lane_reach(p);
    for_each_temporal_row(p, [&](size_t offset, pixel_yc* out) {
        int x = 0;
        for (; x + GROUP <= p.w; x += GROUP) avx2_temporal_16<N>(p, offset + x, out + x, r);
        if (x + SSE2_GROUP <= p.w) {
            sse2_temporal_8<N>(p, offset + x, out + x, r8);
            x += SSE2_GROUP;
        }
        for (; x < p.w; ++x) out[x] = temporal_average_pixel(p, offset + x);
    });
}

}  // namespace

void temporal_pass_avx2(const temporal_pass& p) {
    with_neighbour_count(p, [&]<int N>() { run<N>(p); });
}

}  // namespace nr
