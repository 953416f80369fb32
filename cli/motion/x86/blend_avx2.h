// The blend of the moved windows in AVX2 (see cli/motion/compensation.h).
// Call only when the processor has AVX2.
#pragma once

#include "cli/motion/compensation.h"

namespace cli {

void blend_runs_avx2(const blend_job* jobs, int count, int wy_top, int wy_bottom);

}  // namespace cli
