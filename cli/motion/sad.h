// Sums of absolute differences between two blocks of 8-bit luma, the
// measure the motion search compares candidate vectors by: a plain form,
// and vector forms (cli/motion/x86/) that must give the same sums.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli {

// The side of the square block every sum is taken over.
constexpr int SAD_BLOCK = 16;

// The sum over SAD_BLOCK x SAD_BLOCK bytes of |a - b|; both blocks have rows
// `stride` bytes apart (they lie in pictures of one shape).
using sad_kernel = uint32_t (*)(const uint8_t* a, const uint8_t* b, ptrdiff_t stride);

uint32_t sad_plain(const uint8_t* a, const uint8_t* b, ptrdiff_t stride);

// The form the search uses: that of the motion kernels chosen
// (cli/motion/motion_kernels.h), which VELMORA_CPU caps too.
sad_kernel active_sad_kernel();

}  // namespace cli
