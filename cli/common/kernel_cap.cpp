#include "cli/common/kernel_cap.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "cli/common/cli_error.h"

namespace cli {

std::optional<nr::simd_level> kernel_cap_named(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    const std::string name = value;
    if (name == "scalar") return nr::simd_level::scalar;
    if (name == "sse2") return nr::simd_level::sse2;
    if (name == "avx2") return nr::simd_level::avx2;
    throw cli_error("VELMORA_CPU is '" + name + "': it may be scalar, sse2 or avx2");
}

void cap_kernels_from_environment() {
    const std::optional<nr::simd_level> cap = kernel_cap_named(std::getenv("VELMORA_CPU"));
    if (cap && !nr::cap_kernels(*cap))
        throw std::logic_error("the kernels were chosen before VELMORA_CPU was read");
}

}  // namespace cli
