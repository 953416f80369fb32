// The motion search's and the compensation's kernels, one set per
// instruction set, and the choice among them: the set of the level the
// core's kernels run at (nr::active_kernels, which VELMORA_CPU caps), made
// once. Every set gives the plain set's sums and pixels exactly.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cli/motion/compensation.h"
#include "cli/motion/sad.h"
#include "nr/kernels.h"

namespace cli {

struct motion_kernel_set {
    nr::simd_level level = nr::simd_level::scalar;
    std::string_view name;  // VELMORA_CPU's name for the level
    sad_kernel sad = sad_plain;
    blend_kernel blend = blend_runs_plain;
};

// The set for `level`, or none when this build holds none for it or the
// processor lacks the instruction set.
std::optional<motion_kernel_set> motion_kernels_for(nr::simd_level level);

// Every set this build holds and this processor runs, the plain one first,
// whatever the cap.
std::vector<motion_kernel_set> runnable_motion_kernels();

// The set --motion runs: the widest one at or below the core's level.
const motion_kernel_set& active_motion_kernels();

}  // namespace cli
