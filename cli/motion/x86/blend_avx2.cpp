#include "cli/motion/x86/blend_avx2.h"

#include <immintrin.h>

#include <cstdint>

namespace cli {

namespace {

// A run's samples: MOTION_CELL pixels of three channels, 16 in a 256-bit
// vector and the last 8 in a 128-bit one.
constexpr int LANES = 3 * MOTION_CELL;
static_assert(LANES == 24, "a run is one 256-bit and one 128-bit vector");

// The four windows' weights, lane by lane, as pairs: (top left, top right)
// and (bottom left, bottom right), interleaved as vpunpck*wd interleaves
// the samples they multiply, so that vpmaddwd gives each pair's sum.
struct pair_weights {
    __m256i top_lo, top_hi, bottom_lo, bottom_hi;
    __m128i top_lo8, top_hi8, bottom_lo8, bottom_hi8;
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
    const auto wide = [&](int k) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[k]));
    };
    const auto narrow = [&](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[k] + 16));
    };
    return {_mm256_unpacklo_epi16(wide(0), wide(1)),  _mm256_unpackhi_epi16(wide(0), wide(1)),
            _mm256_unpacklo_epi16(wide(2), wide(3)),  _mm256_unpackhi_epi16(wide(2), wide(3)),
            _mm_unpacklo_epi16(narrow(0), narrow(1)), _mm_unpackhi_epi16(narrow(0), narrow(1)),
            _mm_unpacklo_epi16(narrow(2), narrow(3)), _mm_unpackhi_epi16(narrow(2), narrow(3))};
}

const int16_t* samples(const nr::pixel_yc* p) { return reinterpret_cast<const int16_t*>(p); }

}  // namespace

void blend_runs_avx2(const blend_job* jobs, int count, int wy_top, int wy_bottom) {
    const pair_weights w = weights_for(wy_top, wy_bottom);
    // Each pair's product is exact in 32 bits (|sample| <= 32768, weight
    // <= 225) and so is the sum of the four (their weights add up to 256).
    const __m256i half = _mm256_set1_epi32(128);
    const __m128i half8 = _mm_set1_epi32(128);
    for (int n = 0; n < count; ++n) {
        const blend_job& job = jobs[n];
        const int16_t* a = samples(job.from[0]);
        const int16_t* b = samples(job.from[1]);
        const int16_t* c = samples(job.from[2]);
        const int16_t* d = samples(job.from[3]);
        int16_t* out = reinterpret_cast<int16_t*>(job.out);

        const auto load = [](const int16_t* p) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        };
        const __m256i va = load(a), vb = load(b), vc = load(c), vd = load(d);
        __m256i lo =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), w.top_lo),
                             _mm256_madd_epi16(_mm256_unpacklo_epi16(vc, vd), w.bottom_lo));
        __m256i hi =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), w.top_hi),
                             _mm256_madd_epi16(_mm256_unpackhi_epi16(vc, vd), w.bottom_hi));
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, half), 8);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, half), 8);
        // The blend lies between the least and the greatest sample, so the
        // saturating pack changes nothing.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(lo, hi));

        const auto load8 = [](const int16_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        };
        const __m128i ta = load8(a), tb = load8(b), tc = load8(c), td = load8(d);
        __m128i lo8 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(ta, tb), w.top_lo8),
                                    _mm_madd_epi16(_mm_unpacklo_epi16(tc, td), w.bottom_lo8));
        __m128i hi8 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(ta, tb), w.top_hi8),
                                    _mm_madd_epi16(_mm_unpackhi_epi16(tc, td), w.bottom_hi8));
        lo8 = _mm_srai_epi32(_mm_add_epi32(lo8, half8), 8);
        hi8 = _mm_srai_epi32(_mm_add_epi32(hi8, half8), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_packs_epi32(lo8, hi8));
    }
}

}  // namespace cli
