#include "cli/motion/sad.h"

#include <cstdlib>

#include "nr/kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELMORA_X86 1
#include "cli/motion/x86/sad_avx2.h"
#endif

namespace cli {

uint32_t sad_plain(const uint8_t* a, const uint8_t* b, ptrdiff_t stride) {
    uint32_t sum = 0;
    for (int row = 0; row < SAD_BLOCK; ++row, a += stride, b += stride)
        for (int x = 0; x < SAD_BLOCK; ++x) sum += uint32_t(std::abs(int(a[x]) - int(b[x])));
    return sum;
}

sad_kernel active_sad_kernel() {
#ifdef VELMORA_X86
    if (nr::active_kernels().level == nr::simd_level::avx2) return sad_avx2;
#endif
    return sad_plain;
}

std::vector<named_sad_kernel> runnable_sad_kernels() {
    std::vector<named_sad_kernel> kernels = {{"plain", sad_plain}};
#ifdef VELMORA_X86
    int count = 0;
    const nr::kernel_set* sets = nr::runnable_kernel_sets(count);
    for (int i = 0; i < count; ++i)
        if (sets[i].level == nr::simd_level::avx2) kernels.push_back({"avx2", sad_avx2});
#endif
    return kernels;
}

}  // namespace cli
