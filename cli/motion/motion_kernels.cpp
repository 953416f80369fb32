/*
 * Holds each instruction set's SAD and blend kernels in a table ordered narrowest first, and hands
 * out a level's set only when the core reports that level runnable. The active set is chosen once,
 * on first use, as the widest such set at or below the core's active level, so the cap the core
 * honours binds the motion kernels too.
 */
#include "cli/motion/motion_kernels.h"

#include "cli/common/kernel_cap.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELMORA_X86 1
#include "cli/motion/x86/blend_avx2.h"
#include "cli/motion/x86/blend_sse2.h"
#include "cli/motion/x86/sad_avx2.h"
#include "cli/motion/x86/sad_sse2.h"
#endif

namespace cli {

namespace {

struct level_kernels {
    nr::simd_level level;
    sad_kernel sad;
    blend_kernel blend;
};

// The kernels of each instruction set, from the narrowest.
constexpr level_kernels LEVELS[] = {
    {nr::simd_level::scalar, sad_plain, blend_runs_plain},
#ifdef VELMORA_X86
    {nr::simd_level::sse2, sad_sse2, blend_runs_sse2},
    {nr::simd_level::avx2, sad_avx2, blend_runs_avx2},
#endif
};

// Whether the processor runs the level: the core has found out once.
bool runs(nr::simd_level level) {
    int count = 0;
    const nr::kernel_set* sets = nr::runnable_kernel_sets(count);
    for (int i = 0; i < count; ++i)
        if (sets[i].level == level) return true;
    return false;
}

std::string_view name_of(nr::simd_level level) {
    for (const kernel_cap_name& k : KERNEL_CAP_NAMES)
        if (k.level == level) return k.name;
    // A level missing from the names table still gets its set, named "?".
    return "?";
}

motion_kernel_set choose() {
    const nr::simd_level core = nr::active_kernels().level;
    motion_kernel_set chosen;
    // LEVELS runs narrowest first, so each later match overwrites the one before: with the core at
    // sse2, the avx2 entry fails the test and sse2 replaces scalar.
    for (const level_kernels& k : LEVELS)
        if (k.level <= core)
            if (const std::optional<motion_kernel_set> set = motion_kernels_for(k.level))
                chosen = *set;
    return chosen;
}

}  // namespace

std::optional<motion_kernel_set> motion_kernels_for(nr::simd_level level) {
    if (!runs(level)) return std::nullopt;
    for (const level_kernels& k : LEVELS)
        if (k.level == level) return motion_kernel_set{k.level, name_of(k.level), k.sad, k.blend};
    return std::nullopt;
}

std::vector<motion_kernel_set> runnable_motion_kernels() {
    std::vector<motion_kernel_set> sets;
    for (const level_kernels& k : LEVELS)
        if (const std::optional<motion_kernel_set> set = motion_kernels_for(k.level))
            sets.push_back(*set);
    return sets;
}

const motion_kernel_set& active_motion_kernels() {
    // A function-local static, initialised once even when threads race the first call.
    static const motion_kernel_set chosen = choose();
    return chosen;
}

sad_kernel active_sad_kernel() { return active_motion_kernels().sad; }

}  // namespace cli
