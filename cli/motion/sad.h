// Sums of absolute differences between two blocks of 8-bit luma, the
// measure the motion search compares candidate vectors by: a plain form,
// and an AVX2 form that must give the same sums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cli {

// The side of the square block every sum is taken over.
constexpr int SAD_BLOCK = 16;

// The sum over SAD_BLOCK x SAD_BLOCK bytes of |a - b|; both blocks have rows
// `stride` bytes apart (they lie in pictures of one shape).
using sad_kernel = uint32_t (*)(const uint8_t* a, const uint8_t* b, ptrdiff_t stride);

uint32_t sad_plain(const uint8_t* a, const uint8_t* b, ptrdiff_t stride);

struct named_sad_kernel {
    const char* name;
    sad_kernel kernel;
};

// The form the search uses: AVX2 when the core's chosen kernel set is
// (so VELMORA_CPU caps it too), the plain one otherwise.
sad_kernel active_sad_kernel();

// Every form this build holds and this processor runs, the plain one first.
std::vector<named_sad_kernel> runnable_sad_kernels();

}  // namespace cli
