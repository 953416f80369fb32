// The block sums of absolute differences in SSE2 (see cli/motion/sad.h).
// Call only when the processor has SSE2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli {

uint32_t sad_sse2(const uint8_t* a, const uint8_t* b, ptrdiff_t stride);

}  // namespace cli
