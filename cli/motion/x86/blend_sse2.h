// The blend of the moved windows in SSE2 (see cli/motion/compensation.h).
// Call only when the processor has SSE2.
#pragma once

#include "cli/motion/compensation.h"

namespace cli {

void blend_runs_sse2(const blend_job* jobs, int count, int wy_top, int wy_bottom);

}  // namespace cli
