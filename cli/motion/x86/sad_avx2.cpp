#include "cli/motion/x86/sad_avx2.h"

#include <immintrin.h>

#include "cli/motion/sad.h"

namespace cli {

uint32_t sad_avx2(const uint8_t* a, const uint8_t* b, ptrdiff_t stride) {
    static_assert(SAD_BLOCK == 16, "two rows of the block fill one vector");
    // Two rows per vector; vpsadbw leaves each 8-byte group's sum in a
    // 64-bit lane, which no block's sum can overflow.
    __m256i sum = _mm256_setzero_si256();
    // Unrolled: the loop's count and jump were a fair share of each sum.
#pragma GCC unroll 8
    for (int row = 0; row < SAD_BLOCK; row += 2) {
        const uint8_t* a0 = a + row * stride;
        const uint8_t* b0 = b + row * stride;
        const __m256i va = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(a0 + stride),
                                               reinterpret_cast<const __m128i*>(a0));
        const __m256i vb = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b0 + stride),
                                               reinterpret_cast<const __m128i*>(b0));
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(va, vb));
    }
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return uint32_t(_mm_cvtsi128_si32(halves) + _mm_extract_epi32(halves, 2));
}

}  // namespace cli
