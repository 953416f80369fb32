// The spatial pass with eight 32-bit lanes in two SSE2 vectors (the baseline
// of the 32-bit plug-in).
#include <emmintrin.h>

#include "nr/x86/spatial_tiles.h"
#include "nr/x86/x86_kernels.h"

namespace nr {

namespace {

// Supplies the eight-lane operations that spatial_pass_vector needs for SSE2. Each vec holds lanes
// 0-3 in lo and lanes 4-7 in hi, and every operation runs the same instruction on both halves.
struct sse2_lanes {
    struct vec {
        __m128i lo, hi;
    };

    // Unaligned loads let window_sums read eight planar columns starting at any offset j + dx.
    static vec load(const int32_t* p) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))};
    }
    static vec set1(int32_t v) { return {_mm_set1_epi32(v), _mm_set1_epi32(v)}; }
    static vec zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    static vec add(vec a, vec b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
    static vec sub(vec a, vec b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }
    static vec and_(vec a, vec b) { return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)}; }
    static vec cmpgt(vec a, vec b) {
        return {_mm_cmpgt_epi32(a.lo, b.lo), _mm_cmpgt_epi32(a.hi, b.hi)};
    }
    template <int BITS>
    static vec shift_right(vec a) {
        // The shift is arithmetic, so a negative luma sum keeps its sign and (s.y + COUNT_UNIT /
        // 2) >> COUNT_SHIFT still rounds to the nearest count.
        return {_mm_srai_epi32(a.lo, BITS), _mm_srai_epi32(a.hi, BITS)};
    }
    template <int BITS>
    static vec shift_left(vec a) {
        return {_mm_slli_epi32(a.lo, BITS), _mm_slli_epi32(a.hi, BITS)};
    }

    // Adds COUNT_UNIT to luma exactly as the scalar tail of load_planar_row does, so columns
    // loaded either way agree.
    static void deinterleave(const pixel_yc* px, int32_t* y, int32_t* cb, int32_t* cr) {
        for (int i = 0; i < GROUP; ++i) {
            y[i] = px[i].y + COUNT_UNIT;
            cb[i] = px[i].cb;
            cr[i] = px[i].cr;
        }
    }

    // _mm_packs_epi32 saturates each 32-bit quotient to int16, so 40000 becomes 32767. The lanes
    // are then written back as y, cb, cr triples. The buffer is 16-aligned because _mm_store_si128
    // requires it.
    static void interleave(vec y, vec cb, vec cr, pixel_yc* px) {
        alignas(16) int16_t lanes[3][8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), _mm_packs_epi32(y.lo, y.hi));
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), _mm_packs_epi32(cb.lo, cb.hi));
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), _mm_packs_epi32(cr.lo, cr.hi));
        for (int i = 0; i < GROUP; ++i) px[i] = {lanes[0][i], lanes[1][i], lanes[2][i]};
    }

    // Plain blend in single precision; see spatial_avx2.cpp for why it is exact.
    struct plain_divisor {
        __m128 reciprocal[2];
    };
    // Adding 2 to the bit pattern of a positive float raises it by two units in the last place.
    // The product is pushed slightly upward, so a quotient that is exactly an integer is not
    // truncated to the integer below.
    static __m128 reciprocal_raised(__m128i den) {
        const __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(den));
        return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(r), _mm_set1_epi32(2)));
    }
    static plain_divisor plain_divisor_for(vec den) {
        return {{reciprocal_raised(den.lo), reciprocal_raised(den.hi)}};
    }
    // num = term + c * k, multiplied by the raised reciprocal and truncated toward zero.
    static __m128i plain_quotient_half(__m128i term, __m128i c, __m128i k, __m128 reciprocal) {
        const __m128 num =
            _mm_add_ps(_mm_cvtepi32_ps(term), _mm_mul_ps(_mm_cvtepi32_ps(c), _mm_cvtepi32_ps(k)));
        return _mm_cvttps_epi32(_mm_mul_ps(num, reciprocal));
    }
    static vec plain_quotient(vec term, vec c, vec k, const plain_divisor& d) {
        return {plain_quotient_half(term.lo, c.lo, k.lo, d.reciprocal[0]),
                plain_quotient_half(term.hi, c.hi, k.hi, d.reciprocal[1])};
    }

    // Weighted blend in double precision, two lanes at a time.
    struct weighted_divisor {
        __m128d reciprocal[4];
        __m128d a;
    };
    // Lanes 2 * pair and 2 * pair + 1 of the eight, as doubles.
    static __m128d widen(vec v, int pair) {
        // _mm_cvtepi32_pd converts only the two low int32 lanes. Odd pairs therefore shuffle lanes
        // 2 and 3 down first; pair 3, for example, reads hi lanes 2 and 3, which are lanes 6 and 7
        // overall.
        const __m128i half = pair < 2 ? v.lo : v.hi;
        const __m128i upper = _mm_shuffle_epi32(half, _MM_SHUFFLE(3, 2, 3, 2));  // lanes 2, 3 first
        return _mm_cvtepi32_pd(pair % 2 == 0 ? half : upper);
    }
    static weighted_divisor weighted_divisor_for(vec n, int a, int b) {
        weighted_divisor d;
        d.a = _mm_set1_pd(a);
        for (int pair = 0; pair < 4; ++pair) {
            // den = n * a + b per lane, and its reciprocal is raised by two units in the last
            // place through a 64-bit add on its bits.
            const __m128d den = _mm_add_pd(_mm_mul_pd(widen(n, pair), d.a), _mm_set1_pd(b));
            const __m128d r = _mm_div_pd(_mm_set1_pd(1.0), den);
            d.reciprocal[pair] =
                _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(r), _mm_set1_epi64x(2)));
        }
        return d;
    }
    static vec weighted_quotient(vec term, vec c, vec k, const weighted_divisor& d) {
        __m128i q[4];
        for (int pair = 0; pair < 4; ++pair) {
            const __m128d num = _mm_add_pd(_mm_mul_pd(widen(term, pair), d.a),
                                           _mm_mul_pd(widen(c, pair), widen(k, pair)));
            // Each conversion leaves two int32 results in the low 64 bits, and the unpack below
            // joins pairs 0,1 and 2,3 back into lane order.
            q[pair] = _mm_cvttpd_epi32(_mm_mul_pd(num, d.reciprocal[pair]));  // lanes 0, 1
        }
        return {_mm_unpacklo_epi64(q[0], q[1]), _mm_unpacklo_epi64(q[2], q[3])};
    }
};

}  // namespace

// Runs the shared tile engine with these operations.
void spatial_pass_sse2(const spatial_pass& p) { spatial_pass_vector<sse2_lanes>(p); }

}  // namespace nr
