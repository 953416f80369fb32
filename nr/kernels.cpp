#include "nr/kernels.h"

#include <atomic>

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
    found.sets[found.count++] = {simd_level::sse2,      "sse2",
                                 temporal_pass_sse2,    spatial_pass_sse2,
                                 vector_takes_temporal, vector_takes_spatial};
    if (__builtin_cpu_supports("avx2"))
        found.sets[found.count++] = {simd_level::avx2,      "avx2",
                                     temporal_pass_avx2,    spatial_pass_avx2,
                                     vector_takes_temporal, vector_takes_spatial};
#endif
    return found;
}

const kernel_sets& runnable() {
    static const kernel_sets sets = find_runnable_sets();
    return sets;
}

std::atomic<simd_level> kernel_cap{simd_level::avx2};
std::atomic<bool> kernels_chosen{false};

const kernel_set& choose_kernels() {
    kernels_chosen = true;
    const simd_level cap = kernel_cap;
    const kernel_sets& r = runnable();
    int best = 0;  // the plain forms are under every cap
    for (int i = 0; i < r.count; ++i)
        if (r.sets[i].level <= cap) best = i;
    return r.sets[best];
}

}  // namespace

bool takes_every_pass(const temporal_pass&) { return true; }
bool takes_every_pass(const spatial_pass&) { return true; }

bool cap_kernels(simd_level highest) {
    if (kernels_chosen) return false;
    kernel_cap = highest;
    return true;
}

const kernel_set* runnable_kernel_sets(int& count) {
    count = runnable().count;
    return runnable().sets;
}

const kernel_set& active_kernels() {
    static const kernel_set& chosen = choose_kernels();
    return chosen;
}

temporal_kernel temporal_kernel_for(const temporal_pass& pass, const kernel_set& set) {
    return set.takes_temporal(pass) ? set.temporal : temporal_pass_scalar;
}

spatial_kernel spatial_kernel_for(const spatial_pass& pass, const kernel_set& set) {
    return set.takes_spatial(pass) ? set.spatial : spatial_pass_scalar;
}

}  // namespace nr
