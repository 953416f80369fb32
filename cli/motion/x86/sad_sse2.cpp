#include "cli/motion/x86/sad_sse2.h"

#include <emmintrin.h>

#include "cli/motion/sad.h"

namespace cli {

uint32_t sad_sse2(const uint8_t* a, const uint8_t* b, ptrdiff_t stride) {
    static_assert(SAD_BLOCK == 16, "a row of the block fills one vector");
    // psadbw leaves each 8-byte group's sum in a 64-bit lane, which no
    // block's sum can overflow.
    __m128i sum = _mm_setzero_si128();
    // Unrolled: the loop's count and jump were a fair share of each sum.
#pragma GCC unroll 16
    for (int row = 0; row < SAD_BLOCK; ++row, a += stride, b += stride)
        sum =
            _mm_add_epi64(sum, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
    return uint32_t(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

}  // namespace cli
