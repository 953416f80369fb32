#include "cli/motion/x86/blend_sse2.h"

#include <emmintrin.h>

#include <cstdint>

namespace cli {

namespace {

// A run's samples: MOTION_CELL pixels of three channels, three 128-bit vectors.
constexpr int LANES = 3 * MOTION_CELL;
constexpr int VECTORS = LANES / 8;
static_assert(LANES % 8 == 0, "a run is whole 128-bit vectors");

// The four windows' weights, lane by lane, as pairs: (top left, top right)
// and (bottom left, bottom right), interleaved as punpck*wd interleaves the
// samples they multiply, so that pmaddwd gives each pair's sum.
struct pair_weights {
    __m128i top_lo[VECTORS], top_hi[VECTORS], bottom_lo[VECTORS], bottom_hi[VECTORS];
};

pair_weights weights_for(int wy_top, int wy_bottom) {
    int16_t w[4][LANES];
    for (int lane = 0; lane < LANES; ++lane) {
        const int t = lane / 3;
        const int left = 2 * MOTION_CELL - 1 - 2 * t, right = 2 * t + 1;
        w[0][lane] = int16_t(wy_top * left);
        w[1][lane] = int16_t(wy_top * right);
        w[2][lane] = int16_t(wy_bottom * left);
        w[3][lane] = int16_t(wy_bottom * right);
    }
    pair_weights p;
    for (int v = 0; v < VECTORS; ++v) {
        const auto at = [&](int k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[k] + 8 * v));
        };
        p.top_lo[v] = _mm_unpacklo_epi16(at(0), at(1));
        p.top_hi[v] = _mm_unpackhi_epi16(at(0), at(1));
        p.bottom_lo[v] = _mm_unpacklo_epi16(at(2), at(3));
        p.bottom_hi[v] = _mm_unpackhi_epi16(at(2), at(3));
    }
    return p;
}

}  // namespace

void blend_runs_sse2(const blend_job* jobs, int count, int wy_top, int wy_bottom) {
    const pair_weights w = weights_for(wy_top, wy_bottom);
    // Each pair's product is exact in 32 bits (|sample| <= 32768, weight
    // <= 225) and so is the sum of the four (their weights add up to 256).
    const __m128i half = _mm_set1_epi32(128);
    for (int n = 0; n < count; ++n) {
        const blend_job& job = jobs[n];
        for (int v = 0; v < VECTORS; ++v) {
            const auto load = [&](int k) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    reinterpret_cast<const int16_t*>(job.from[k]) + 8 * v));
            };
            const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
            __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w.top_lo[v]),
                                       _mm_madd_epi16(_mm_unpacklo_epi16(c, d), w.bottom_lo[v]));
            __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w.top_hi[v]),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(c, d), w.bottom_hi[v]));
            lo = _mm_srai_epi32(_mm_add_epi32(lo, half), 8);
            hi = _mm_srai_epi32(_mm_add_epi32(hi, half), 8);
            // The blend lies between the least and the greatest sample, so
            // the saturating pack changes nothing.
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(reinterpret_cast<int16_t*>(job.out) + 8 * v),
                _mm_packs_epi32(lo, hi));
        }
    }
}

}  // namespace cli
