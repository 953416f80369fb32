// The environment variable VELMORA_CPU caps the kernels the tool chooses at
// one instruction set (the best one the processor runs up to it), so that a
// run can be narrowed to one set without rebuilding. Unset or empty: no cap.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nr/kernels.h"

namespace cli {

// The values VELMORA_CPU takes, from the narrowest set to the widest: what
// the cap reads, and what its refusal, --help and the manual page list.
struct kernel_cap_name {
    std::string_view name;
    nr::simd_level level;
};
constexpr kernel_cap_name KERNEL_CAP_NAMES[] = {
    {"scalar", nr::simd_level::scalar},
    {"sse2", nr::simd_level::sse2},
    {"avx2", nr::simd_level::avx2},
};

// "scalar, sse2 or avx2".
std::string kernel_cap_choices();

// The cap a value of VELMORA_CPU names, none for a missing or empty one;
// throws cli_error for any other value.
std::optional<nr::simd_level> kernel_cap_named(const char* value);

// Caps the core's kernels by VELMORA_CPU. Call at start-up, before anything
// has filtered a frame.
void cap_kernels_from_environment();

}  // namespace cli
