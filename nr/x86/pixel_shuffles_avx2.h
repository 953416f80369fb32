// Shuffles between interleaved pixels (y, cb, cr, y, ... in 16-bit lanes)
// and planar lanes (one channel per vector), for the core's AVX2 kernels and
// the tool's AVX2 conversions alike.
//
// Include this only in files compiled for AVX2. Everything here has internal
// linkage (an unnamed namespace, member functions included): an inline
// function with external linkage would be emitted, in AVX2 instructions, as
// a weak symbol the linker may pick for a caller compiled for the plain
// processor.
#pragma once

#include <immintrin.h>

#include "nr/pixel.h"

namespace simd {
namespace {

using nr::pixel_yc;

// 16-bit lanes that eight interleaved pixels fill: three 128-bit vectors.
constexpr int EIGHT_PIXEL_LANES = 24;

// The 128-bit halves of two vectors a and b, and the immediate of
// _mm256_permute2x128_si256(a, b, ...) whose result is made of the halves
// `low` and `high`.
enum half_of_pair { A_LOW = 0, A_HIGH = 1, B_LOW = 2, B_HIGH = 3 };
constexpr int halves(half_of_pair low, half_of_pair high) { return low | high << 4; }
// (Named constants: an unoptimised build takes only a constant as the immediate.)
constexpr int LOWS_OF_A_AND_B = halves(A_LOW, B_LOW);
constexpr int LOW_OF_A_HIGH_OF_B = halves(A_LOW, B_HIGH);
constexpr int HIGHS_OF_A_AND_B = halves(A_HIGH, B_HIGH);

// A byte shuffle that puts 16-bit lane `from[i]` of its source into lane i
// (-1: zero).
struct lane_shuffle {
    alignas(16) int8_t bytes[16];
    __m128i get() const { return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes)); }
};

// A byte shuffle's index with the top bit set gives a zero byte.
constexpr int8_t ZERO_BYTE = int8_t(0x80);

constexpr lane_shuffle lanes_from(int l0, int l1, int l2, int l3, int l4, int l5, int l6, int l7) {
    const int from[8] = {l0, l1, l2, l3, l4, l5, l6, l7};
    lane_shuffle s{};
    for (int i = 0; i < 8; ++i) {
        s.bytes[2 * i] = from[i] < 0 ? ZERO_BYTE : int8_t(2 * from[i]);
        s.bytes[2 * i + 1] = from[i] < 0 ? ZERO_BYTE : int8_t(2 * from[i] + 1);
    }
    return s;
}

// Between eight interleaved pixels (three vectors a, b, c of eight 16-bit
// lanes: y0 cb0 cr0 y1 ... cr7) and eight lanes of each channel.
// Planar from interleaved: channel lanes from a, b and c.
constexpr lane_shuffle Y_FROM_A = lanes_from(0, 3, 6, -1, -1, -1, -1, -1);
constexpr lane_shuffle Y_FROM_B = lanes_from(-1, -1, -1, 1, 4, 7, -1, -1);
constexpr lane_shuffle Y_FROM_C = lanes_from(-1, -1, -1, -1, -1, -1, 2, 5);
constexpr lane_shuffle CB_FROM_A = lanes_from(1, 4, 7, -1, -1, -1, -1, -1);
constexpr lane_shuffle CB_FROM_B = lanes_from(-1, -1, -1, 2, 5, -1, -1, -1);
constexpr lane_shuffle CB_FROM_C = lanes_from(-1, -1, -1, -1, -1, 0, 3, 6);
constexpr lane_shuffle CR_FROM_A = lanes_from(2, 5, -1, -1, -1, -1, -1, -1);
constexpr lane_shuffle CR_FROM_B = lanes_from(-1, -1, 0, 3, 6, -1, -1, -1);
constexpr lane_shuffle CR_FROM_C = lanes_from(-1, -1, -1, -1, -1, 1, 4, 7);
// Interleaved from planar: lanes of a, b and c from y, cb and cr.
constexpr lane_shuffle A_FROM_Y = lanes_from(0, -1, -1, 1, -1, -1, 2, -1);
constexpr lane_shuffle A_FROM_CB = lanes_from(-1, 0, -1, -1, 1, -1, -1, 2);
constexpr lane_shuffle A_FROM_CR = lanes_from(-1, -1, 0, -1, -1, 1, -1, -1);
constexpr lane_shuffle B_FROM_Y = lanes_from(-1, 3, -1, -1, 4, -1, -1, 5);
constexpr lane_shuffle B_FROM_CB = lanes_from(-1, -1, 3, -1, -1, 4, -1, -1);
constexpr lane_shuffle B_FROM_CR = lanes_from(2, -1, -1, 3, -1, -1, 4, -1);
constexpr lane_shuffle C_FROM_Y = lanes_from(-1, -1, 6, -1, -1, 7, -1, -1);
constexpr lane_shuffle C_FROM_CB = lanes_from(5, -1, -1, 6, -1, -1, 7, -1);
constexpr lane_shuffle C_FROM_CR = lanes_from(-1, 5, -1, -1, 6, -1, -1, 7);

inline __m128i pick(__m128i a, const lane_shuffle& from_a, __m128i b, const lane_shuffle& from_b,
                    __m128i c, const lane_shuffle& from_c) {
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, from_a.get()), _mm_shuffle_epi8(b, from_b.get())),
        _mm_shuffle_epi8(c, from_c.get()));
}

inline __m256i broadcast(const lane_shuffle& s) { return _mm256_broadcastsi128_si256(s.get()); }

inline __m256i pick16(__m256i a, const lane_shuffle& from_a, __m256i b, const lane_shuffle& from_b,
                      __m256i c, const lane_shuffle& from_c) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, broadcast(from_a)),
                                           _mm256_shuffle_epi8(b, broadcast(from_b))),
                           _mm256_shuffle_epi8(c, broadcast(from_c)));
}

// Sixteen pixels as planar lanes: pixels 0..7 in the low halves, 8..15 in
// the high ones.
struct planar16 {
    __m256i y, cb, cr;
};

inline planar16 load_planar16(const pixel_yc* px) {
    const int16_t* in = &px->y;
    auto load_pair = [&](int first, int second) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + first))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + second)), 1);
    };
    // Vector a holds lanes 0..7 of pixels 0..7 and of pixels 8..15, b and c
    // the lanes after them.
    const __m256i a = load_pair(0, EIGHT_PIXEL_LANES);
    const __m256i b = load_pair(8, 8 + EIGHT_PIXEL_LANES);
    const __m256i c = load_pair(16, 16 + EIGHT_PIXEL_LANES);
    return {pick16(a, Y_FROM_A, b, Y_FROM_B, c, Y_FROM_C),
            pick16(a, CB_FROM_A, b, CB_FROM_B, c, CB_FROM_C),
            pick16(a, CR_FROM_A, b, CR_FROM_B, c, CR_FROM_C)};
}

// Sixteen pixels from planar lanes laid out as load_planar16 gives them.
inline void store_interleaved16(__m256i y, __m256i cb, __m256i cr, pixel_yc* px) {
    const __m256i a = pick16(y, A_FROM_Y, cb, A_FROM_CB, cr, A_FROM_CR);
    const __m256i b = pick16(y, B_FROM_Y, cb, B_FROM_CB, cr, B_FROM_CR);
    const __m256i c = pick16(y, C_FROM_Y, cb, C_FROM_CB, cr, C_FROM_CR);
    __m256i* out = reinterpret_cast<__m256i*>(&px->y);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(a, b, LOWS_OF_A_AND_B));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(c, a, LOW_OF_A_HIGH_OF_B));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(b, c, HIGHS_OF_A_AND_B));
}

}  // namespace
}  // namespace simd
