// The inner loops of the filter, in a plain form and in vector forms, and
// the choice among them made once, by what the processor offers.
#pragma once

#include <cstdint>

#include "nr/pixel.h"

namespace nr {

// One temporal pass: every image pixel of `current` averaged, per channel,
// with the values of the neighbour pictures that differ from it by less than
// the channel's threshold. Sums wrap as signed 16-bit values, the division
// by the number of values taken truncates toward zero. `out` receives `h`
// whole rows of `stride` pixels: the image pixels averaged, the stride filler
// copied from `current`; rows from `h` on are not touched. A chroma threshold
// of 0 leaves cb and cr exactly as in `current`.
//
// Kept free of member functions on purpose: the vector kernels that read it
// are compiled for other instruction sets than the rest of the program.
struct temporal_pass {
    const pixel_yc* current = nullptr;
    const pixel_yc* const* neighbours = nullptr;  // `neighbour_count` pictures
    int neighbour_count = 0;                      // 0..6
    pixel_yc* out = nullptr;
    int w = 0, h = 0, stride = 0;
    // A difference d is taken when |d| < threshold. The vector kernels hold
    // thresholds of 0..32768; the plain form takes any value.
    int luma_threshold = 0;
    int chroma_threshold = 0;
};

using temporal_kernel = void (*)(const temporal_pass& pass);

// The plain form, and the reference the vector forms are held to.
void temporal_pass_scalar(const temporal_pass& pass);

enum class simd_level { scalar, sse2, avx2 };

// One complete set of kernels for one instruction set.
struct kernel_set {
    simd_level level = simd_level::scalar;
    const char* name = "scalar";
    temporal_kernel temporal = temporal_pass_scalar;
};

// The best set this processor can run, chosen on first use.
const kernel_set& active_kernels();

// Every set this build holds and this processor can run, plain form first;
// `count` receives how many (at most 3).
const kernel_set* runnable_kernel_sets(int& count);

}  // namespace nr
