/*
 * Turns the VELMORA_CPU variable into a kernel cap by exact match against KERNEL_CAP_NAMES, and
 * applies it to the core. kernel_cap_choices builds the list a refusal shows.
 */
#include "cli/common/kernel_cap.h"

#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>

#include "cli/common/cli_error.h"

namespace cli {

std::string kernel_cap_choices() {
    std::string text;
    const size_t n = std::size(KERNEL_CAP_NAMES);
    // No separator before the first name, " or " before the last, ", " otherwise: three names give
    // "scalar, sse2 or avx2".
    for (size_t i = 0; i < n; ++i)
        text += std::string(i == 0       ? ""
                            : i + 1 == n ? " or "
                                         : ", ") +
                std::string(KERNEL_CAP_NAMES[i].name);
    return text;
}

std::optional<nr::simd_level> kernel_cap_named(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    const std::string_view name = value;
    // The match is exact and case-sensitive, so "AVX2" is refused.
    for (const kernel_cap_name& k : KERNEL_CAP_NAMES)
        if (name == k.name) return k.level;
    throw cli_error("VELMORA_CPU is '" + std::string(name) + "': it may be " +
                    kernel_cap_choices());
}

void cap_kernels_from_environment() {
    const std::optional<nr::simd_level> cap = kernel_cap_named(std::getenv("VELMORA_CPU"));
    // A refusal from cap_kernels is the program's mistake, not the user's, so it is a logic_error
    // rather than a cli_error.
    if (cap && !nr::cap_kernels(*cap))
        throw std::logic_error("the kernels were chosen before VELMORA_CPU was read");
}

}  // namespace cli
