// The spatial pass with eight 32-bit lanes in one AVX2 vector.
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#include "nr/x86/pixel_shuffles_avx2.h"
#include "nr/x86/spatial_tiles.h"
#include "nr/x86/x86_kernels.h"

namespace nr {

namespace {

using namespace simd;

struct avx2_lanes {
    using vec = __m256i;

    static vec load(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static vec set1(int32_t v) { return _mm256_set1_epi32(v); }
    static vec zero() { return _mm256_setzero_si256(); }
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
    static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec cmpgt(vec a, vec b) { return _mm256_cmpgt_epi32(a, b); }
    template <int BITS>
    static vec shift_right(vec a) {
        return _mm256_srai_epi32(a, BITS);
    }
    template <int BITS>
    static vec shift_left(vec a) {
        return _mm256_slli_epi32(a, BITS);
    }

    static void deinterleave(const pixel_yc* px, int32_t* y, int32_t* cb, int32_t* cr) {
        const int16_t* in = &px->y;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m256i luma = _mm256_cvtepi16_epi32(pick(a, Y_FROM_A, b, Y_FROM_B, c, Y_FROM_C));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y),
                            _mm256_add_epi32(luma, set1(COUNT_UNIT)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb),
                            _mm256_cvtepi16_epi32(pick(a, CB_FROM_A, b, CB_FROM_B, c, CB_FROM_C)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr),
                            _mm256_cvtepi16_epi32(pick(a, CR_FROM_A, b, CR_FROM_B, c, CR_FROM_C)));
    }

    static __m128i narrow(vec v) {
        return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }

    static void interleave(vec y, vec cb, vec cr, pixel_yc* px) {
        const __m128i y16 = narrow(y), cb16 = narrow(cb), cr16 = narrow(cr);
        int16_t* out = &px->y;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         pick(y16, A_FROM_Y, cb16, A_FROM_CB, cr16, A_FROM_CR));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                         pick(y16, B_FROM_Y, cb16, B_FROM_CB, cr16, B_FROM_CR));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         pick(y16, C_FROM_Y, cb16, C_FROM_CB, cr16, C_FROM_CR));
    }

    // Plain blend (term + c * k) / den in single precision, which holds
    // every operand exactly (|numerator| < 2^24). The quotient is the
    // product with the reciprocal raised by two units in the last place:
    // never short of an exact multiple, and less than 2^-9 over the true
    // quotient (at most 32768 in size), while a quotient that is not an
    // integer lies at least 1/27 below the next one.
    struct plain_divisor {
        __m256 reciprocal;
    };
    static plain_divisor plain_divisor_for(vec den) {
        const __m256 r = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(den));
        return {_mm256_castsi256_ps(add(_mm256_castps_si256(r), set1(2)))};
    }
    static vec plain_quotient(vec term, vec c, vec k, const plain_divisor& d) {
        const __m256 num = _mm256_add_ps(
            _mm256_cvtepi32_ps(term), _mm256_mul_ps(_mm256_cvtepi32_ps(c), _mm256_cvtepi32_ps(k)));
        return _mm256_cvttps_epi32(_mm256_mul_ps(num, d.reciprocal));
    }

    // Weighted blend (term * a + c * k) / (b + n * a) in double precision
    // (the numerator needs up to 27 bits), with the reciprocal raised as
    // above: the excess stays below 2^-35, the gap below the next integer is
    // at least 1 / (202 + 25 * 50).
    struct weighted_divisor {
        __m256d reciprocal[2];
        __m256d a;
    };
    static __m256d widen(vec v, int half) {
        return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(v)
                                            : _mm256_extracti128_si256(v, 1));
    }
    static weighted_divisor weighted_divisor_for(vec n, int a, int b) {
        weighted_divisor d;
        d.a = _mm256_set1_pd(a);
        for (int half = 0; half < 2; ++half) {
            const __m256d den =
                _mm256_add_pd(_mm256_mul_pd(widen(n, half), d.a), _mm256_set1_pd(b));
            const __m256d r = _mm256_div_pd(_mm256_set1_pd(1.0), den);
            d.reciprocal[half] = _mm256_castsi256_pd(
                _mm256_add_epi64(_mm256_castpd_si256(r), _mm256_set1_epi64x(2)));
        }
        return d;
    }
    static vec weighted_quotient(vec term, vec c, vec k, const weighted_divisor& d) {
        __m128i q[2];
        for (int half = 0; half < 2; ++half) {
            const __m256d num = _mm256_add_pd(_mm256_mul_pd(widen(term, half), d.a),
                                              _mm256_mul_pd(widen(c, half), widen(k, half)));
            q[half] = _mm256_cvttpd_epi32(_mm256_mul_pd(num, d.reciprocal[half]));
        }
        return _mm256_set_m128i(q[1], q[0]);
    }
};

// The narrow engine: sixteen pixels per vector in 16-bit lanes, for the
// pictures that video gives (luma away from -32768, chroma within the
// editor's range). Each window's sums are kept in 16 bits over at most 15
// window pixels and then widened: luma as differences from the centre
// (accepted ones are below the threshold, at most 2184 here), chroma as they
// are (at most 32767 / 15 in size, checked row by row as rows are loaded).
// A window holding a row that does not fit is filtered by the 32-bit tiles
// instead, so the result is exact for every picture. Outside the picture the
// planar luma is NARROW_OUTSIDE_LUMA, which no centre of a fitting row accepts.
constexpr int WIDE_GROUP = 16;
constexpr int16_t NARROW_OUTSIDE_LUMA = INT16_MIN;
// Rows 0..2 of a window go to the first 16-bit partial sum, rows 3..5 to the
// second, and so on.
constexpr int ROWS_PER_PARTIAL_SUM = 3;

struct narrow_row {
    int16_t* y;
    int16_t* cb;
    int16_t* cr;
    bool fits;
};

// Window pixels summed in one 16-bit partial sum at most.
template <spatial_window WINDOW>
constexpr int partial_positions = [] {
    using shape = tile_shape<WINDOW>;
    int most = 0;
    for (int first = 0; first < shape::RING; first += ROWS_PER_PARTIAL_SUM) {
        int rows = 0;
        for (int r = first; r < first + ROWS_PER_PARTIAL_SUM && r < shape::RING; ++r)
            rows += shape::CENTRE_ROW_IN_WINDOW || r != shape::RY;
        most = std::max(most, rows * (2 * shape::RX + 1));
    }
    return most;
}();

template <spatial_window WINDOW>
bool narrow_engine_holds(int threshold) {
    return threshold - 1 <= INT16_MAX / partial_positions<WINDOW>;
}

struct narrow_limits {
    __m256i lowest_luma;    // real lumas must not be below
    __m256i widest_chroma;  // nor |cb|, |cr| above
};

__m256i ld(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Sixteen pixels into planar rows; returns all ones in the lanes of pixels
// outside the narrow limits.
template <bool CHROMA>
__m256i deinterleave16(const pixel_yc* px, int16_t* y, int16_t* cb, int16_t* cr,
                       const narrow_limits& limits) {
    const planar16 p = load_planar16(px);
    const __m256i luma = p.y, blue = p.cb, red = p.cr;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y), luma);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb), blue);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr), red);
    __m256i outside = _mm256_cmpgt_epi16(limits.lowest_luma, luma);
    if constexpr (CHROMA) {
        // |INT16_MIN| reads as 32768 unsigned; clamp to INT16_MAX for the signed compare.
        const __m256i size =
            _mm256_min_epu16(_mm256_max_epu16(_mm256_abs_epi16(blue), _mm256_abs_epi16(red)),
                             _mm256_set1_epi16(INT16_MAX));
        outside = _mm256_or_si256(outside, _mm256_cmpgt_epi16(size, limits.widest_chroma));
    }
    return outside;
}

// Sixteen 32-bit results (two vectors) as sixteen 16-bit lanes in order.
__m256i narrow_pair(__m256i lo, __m256i hi) {
    // The pack interleaves 64-bit quarters as lo0 hi0 lo1 hi1: put them in order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
}
__m256i widen_half(__m256i v, int half) {
    return _mm256_cvtepi16_epi32(half == 0 ? _mm256_castsi256_si128(v)
                                           : _mm256_extracti128_si256(v, 1));
}

// Like load_planar_row, 16-bit, noting whether the row fits the narrow engine.
template <bool CHROMA>
void load_narrow_row(const spatial_pass& p, int sy, int first_x, int count,
                     const narrow_limits& limits, int16_t lowest_luma, int16_t widest_chroma,
                     narrow_row& row) {
    int j = 0;
    row.fits = true;
    if (sy >= 0 && sy < p.h) {
        const pixel_yc* src = p.src + size_t(sy) * size_t(p.src_stride);
        for (; j < count && first_x + j < 0; ++j)
            row.y[j] = NARROW_OUTSIDE_LUMA, row.cb[j] = row.cr[j] = 0;
        __m256i outside = _mm256_setzero_si256();
        for (; j + WIDE_GROUP <= count && first_x + j + WIDE_GROUP <= p.w; j += WIDE_GROUP)
            outside =
                _mm256_or_si256(outside, deinterleave16<CHROMA>(src + first_x + j, row.y + j,
                                                                row.cb + j, row.cr + j, limits));
        row.fits = _mm256_testz_si256(outside, outside);
        for (; j < count && first_x + j < p.w; ++j) {
            const pixel_yc px = src[first_x + j];
            row.y[j] = px.y;
            row.cb[j] = px.cb;
            row.cr[j] = px.cr;
            if (px.y < lowest_luma) row.fits = false;
            if (CHROMA && (std::abs(px.cb) > widest_chroma || std::abs(px.cr) > widest_chroma))
                row.fits = false;
        }
    }
    for (; j < count; ++j) row.y[j] = NARROW_OUTSIDE_LUMA, row.cb[j] = row.cr[j] = 0;
}

// One output row of a tile in the narrow engine.
template <spatial_window WINDOW, bool CHROMA, bool PLAIN>
void narrow_tile_row(const spatial_pass& p, const narrow_row* ring, int count, pixel_yc* out) {
    using shape = tile_shape<WINDOW>;
    constexpr int POSITIONS =
        (shape::CENTRE_ROW_IN_WINDOW ? shape::RING : shape::RING - 1) * (2 * shape::RX + 1);
    const __m256i reach = _mm256_set1_epi16(int16_t(p.threshold - 1));
    const __m256i b = _mm256_set1_epi32(p.centre_weight);
    const narrow_row& centre = ring[shape::RY];
    for (int g = 0; g < count; g += WIDE_GROUP) {
        const int j = g + shape::RX;
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre.y + j));
        // Taken: low <= v <= high; saturation changes nothing (see the temporal kernels).
        const __m256i low = _mm256_subs_epi16(c, reach), high = _mm256_adds_epi16(c, reach);
        // 16-bit partial sums of window rows 0..2, 3..5, ...
        constexpr int PARTS = (shape::RING + ROWS_PER_PARTIAL_SUM - 1) / ROWS_PER_PARTIAL_SUM;
        __m256i dy[PARTS], cb[PARTS], cr[PARTS];
        for (int part = 0; part < PARTS; ++part)
            dy[part] = cb[part] = cr[part] = _mm256_setzero_si256();
        __m256i rejected = _mm256_setzero_si256();  // minus the count of rejected pixels
#pragma GCC unroll 8
        for (int r = 0; r < shape::RING; ++r) {
            if (!shape::CENTRE_ROW_IN_WINDOW && r == shape::RY) continue;
            const int part = r / ROWS_PER_PARTIAL_SUM;
#pragma GCC unroll 8
            for (int dx = 0; dx <= 2 * shape::RX; ++dx) {
                const __m256i v = ld(ring[r].y + g + dx);
                const __m256i reject =
                    _mm256_or_si256(_mm256_cmpgt_epi16(low, v), _mm256_cmpgt_epi16(v, high));
                rejected = _mm256_add_epi16(rejected, reject);
                dy[part] =
                    _mm256_add_epi16(dy[part], _mm256_andnot_si256(reject, _mm256_sub_epi16(v, c)));
                if constexpr (CHROMA) {
                    cb[part] = _mm256_add_epi16(
                        cb[part], _mm256_andnot_si256(reject, ld(ring[r].cb + g + dx)));
                    cr[part] = _mm256_add_epi16(
                        cr[part], _mm256_andnot_si256(reject, ld(ring[r].cr + g + dx)));
                }
            }
        }
        auto widened_sum = [&](const __m256i* parts, int h) {
            __m256i sum = widen_half(parts[0], h);
            for (int part = 1; part < PARTS; ++part)
                sum = _mm256_add_epi32(sum, widen_half(parts[part], h));
            return sum;
        };
        const __m256i taken = _mm256_add_epi16(rejected, _mm256_set1_epi16(POSITIONS));
        __m256i q_y[2], q_cb[2], q_cr[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i n = widen_half(taken, h);
            const __m256i c32 = widen_half(c, h);
            // The luma sum is sum_dy + n * c, so its blend is
            // (sum_dy * a + c * den) / den with den = b + n * a.
            if constexpr (PLAIN) {
                const __m256i den = _mm256_add_epi32(n, b);
                const avx2_lanes::plain_divisor d = avx2_lanes::plain_divisor_for(den);
                q_y[h] = avx2_lanes::plain_quotient(widened_sum(dy, h), c32, den, d);
                if constexpr (CHROMA) {
                    q_cb[h] = avx2_lanes::plain_quotient(widened_sum(cb, h),
                                                         widen_half(ld(centre.cb + j), h), b, d);
                    q_cr[h] = avx2_lanes::plain_quotient(widened_sum(cr, h),
                                                         widen_half(ld(centre.cr + j), h), b, d);
                }
            } else {
                const __m256i den = _mm256_add_epi32(
                    _mm256_mullo_epi32(n, _mm256_set1_epi32(p.neighbour_weight)), b);
                const avx2_lanes::weighted_divisor d =
                    avx2_lanes::weighted_divisor_for(n, p.neighbour_weight, p.centre_weight);
                q_y[h] = avx2_lanes::weighted_quotient(widened_sum(dy, h), c32, den, d);
                if constexpr (CHROMA) {
                    q_cb[h] = avx2_lanes::weighted_quotient(widened_sum(cb, h),
                                                            widen_half(ld(centre.cb + j), h), b, d);
                    q_cr[h] = avx2_lanes::weighted_quotient(widened_sum(cr, h),
                                                            widen_half(ld(centre.cr + j), h), b, d);
                }
            }
        }
        const __m256i y16 = narrow_pair(q_y[0], q_y[1]);
        const __m256i cb16 = CHROMA ? narrow_pair(q_cb[0], q_cb[1]) : ld(centre.cb + j);
        const __m256i cr16 = CHROMA ? narrow_pair(q_cr[0], q_cr[1]) : ld(centre.cr + j);
        if (count - g >= WIDE_GROUP) {
            store_interleaved16(y16, cb16, cr16, out + g);
        } else {
            pixel_yc last[WIDE_GROUP];
            store_interleaved16(y16, cb16, cr16, last);
            std::memcpy(out + g, last, size_t(count - g) * sizeof(pixel_yc));
        }
    }
}

template <spatial_window WINDOW, bool CHROMA, bool PLAIN>
void narrow_tiles(const spatial_pass& p) {
    using shape = tile_shape<WINDOW>;
    alignas(32) int16_t storage[shape::RING][3][shape::SPAN + WIDE_GROUP];
    const int16_t lowest_luma = int16_t(INT16_MIN + p.threshold);
    const int16_t widest_chroma = int16_t(INT16_MAX / partial_positions<WINDOW>);
    const narrow_limits limits{_mm256_set1_epi16(lowest_luma), _mm256_set1_epi16(widest_chroma)};
    for (int x0 = 0; x0 < p.w; x0 += TILE_COLUMNS) {
        const int count = p.w - x0 < TILE_COLUMNS ? p.w - x0 : TILE_COLUMNS;
        const int span = (count + WIDE_GROUP - 1) / WIDE_GROUP * WIDE_GROUP + 2 * shape::RX;
        narrow_row ring[shape::RING];
        for (int r = 0; r < shape::RING; ++r)
            ring[r] = {storage[r][0], storage[r][1], storage[r][2], true};
        auto load = [&](int sy, narrow_row& row) {
            load_narrow_row<CHROMA>(p, sy, x0 - shape::RX, span, limits, lowest_luma, widest_chroma,
                                    row);
        };
        for (int r = 0; r + 1 < shape::RING; ++r) load(p.row_begin - shape::RY + r, ring[r]);
        for (int y = p.row_begin; y < p.row_end; ++y) {
            load(y + shape::RY, ring[shape::RING - 1]);
            bool fits = true;
            for (const narrow_row& row : ring) fits = fits && row.fits;
            if (fits) {
                pixel_yc* out = p.dst + size_t(y) * size_t(p.dst_stride) + x0;
                narrow_tile_row<WINDOW, CHROMA, PLAIN>(p, ring, count, out);
            } else {
                spatial_pass one_row = p;
                one_row.row_begin = y;
                one_row.row_end = y + 1;
                spatial_tiles<avx2_lanes, WINDOW, CHROMA, PLAIN>(one_row, x0, x0 + count);
            }
            const narrow_row oldest = ring[0];
            for (int r = 0; r + 1 < shape::RING; ++r) ring[r] = ring[r + 1];
            ring[shape::RING - 1] = oldest;
        }
    }
}

}  // namespace

void spatial_pass_avx2(const spatial_pass& p) {
    if (p.row_begin >= p.row_end || p.w <= 0) return;
    with_spatial_variant(p, [&]<spatial_window WINDOW, bool CHROMA, bool PLAIN>() {
        if (narrow_engine_holds<WINDOW>(p.threshold))
            narrow_tiles<WINDOW, CHROMA, PLAIN>(p);
        else
            spatial_tiles<avx2_lanes, WINDOW, CHROMA, PLAIN>(p, 0, p.w);
    });
}

}  // namespace nr
