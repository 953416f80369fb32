#include "nr/kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELMORA_X86 1
#include "nr/x86/x86_kernels.h"
#endif

namespace nr {

namespace {

struct kernel_sets {
    kernel_set sets[3];
    int count = 0;
};

kernel_sets find_runnable_sets() {
    kernel_sets found;
    found.sets[found.count++] = kernel_set{};
#ifdef VELMORA_X86
    __builtin_cpu_init();
    // SSE2 is the minimum processor of every build (the 32-bit plug-in is
    // compiled for it throughout). The vector forms are still taken only when
    // the processor reports them, so that a processor model reporting none
    // (an emulator's) runs the plain forms inside the real module.
    if (!__builtin_cpu_supports("sse2")) return found;
    found.sets[found.count++] = {simd_level::sse2, "sse2", temporal_pass_sse2, spatial_pass_sse2};
    if (__builtin_cpu_supports("avx2"))
        found.sets[found.count++] = {simd_level::avx2, "avx2", temporal_pass_avx2,
                                     spatial_pass_avx2};
#endif
    return found;
}

const kernel_sets& runnable() {
    static const kernel_sets sets = find_runnable_sets();
    return sets;
}

}  // namespace

const kernel_set* runnable_kernel_sets(int& count) {
    count = runnable().count;
    return runnable().sets;
}

const kernel_set& active_kernels() {
    static const kernel_set& best = runnable().sets[runnable().count - 1];
    return best;
}

}  // namespace nr
