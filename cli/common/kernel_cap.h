// The environment variable VELMORA_CPU: scalar, sse2 or avx2 caps the
// kernels the tool chooses at that instruction set (the best one the
// processor runs up to it), so that a run can be narrowed to one set
// without rebuilding. Unset or empty: no cap.
#pragma once

#include <optional>

#include "nr/kernels.h"

namespace cli {

// The cap a value of VELMORA_CPU names, none for a missing or empty one;
// throws cli_error for any other value.
std::optional<nr::simd_level> kernel_cap_named(const char* value);

// Caps the core's kernels by VELMORA_CPU. Call at start-up, before anything
// has filtered a frame.
void cap_kernels_from_environment();

}  // namespace cli
