/*
 * Sums |a - b| byte by byte over the block: the reference every vector form must equal.
 */
#include "cli/motion/sad.h"

#include <cstdlib>

namespace cli {

uint32_t sad_plain(const uint8_t* a, const uint8_t* b, ptrdiff_t stride) {
    uint32_t sum = 0;
    for (int row = 0; row < SAD_BLOCK; ++row, a += stride, b += stride)
        for (int x = 0; x < SAD_BLOCK; ++x) sum += uint32_t(std::abs(int(a[x]) - int(b[x])));
    return sum;
}

}  // namespace cli
