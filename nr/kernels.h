// The inner loops of the filter, in a plain form and in vector forms, and
// the choice among them made once, by what the processor offers.
#pragma once

#include <cstdint>

#include "nr/pixel.h"
#include "nr/spatial_window.h"

namespace nr {

// One temporal pass: every image pixel of `current` averaged, per channel,
// with the values of the neighbour pictures that differ from it by less than
// the channel's threshold. Sums wrap as signed 16-bit values, the division
// by the number of values taken truncates toward zero. `current` and the
// neighbours are pictures of row stride `stride`; `out`, of row stride
// `out_stride`, receives the w x h image pixels and nothing else (its stride
// filler and rows from `h` on are not touched). A chroma threshold of 0
// leaves cb and cr exactly as in `current`.
//
// Kept free of member functions on purpose: the vector kernels that read it
// are compiled for other instruction sets than the rest of the program.
struct temporal_pass {
    const pixel_yc* current = nullptr;
    const pixel_yc* const* neighbours = nullptr;  // `neighbour_count` pictures
    int neighbour_count = 0;                      // 0..6
    pixel_yc* out = nullptr;
    int w = 0, h = 0, stride = 0, out_stride = 0;
    // A difference d is taken when |d| < threshold.
    int luma_threshold = 0;
    int chroma_threshold = 0;
};

using temporal_kernel = void (*)(const temporal_pass& pass);

// The plain form, and the reference the vector forms are held to.
void temporal_pass_scalar(const temporal_pass& pass);

// One spatial pre-filter pass over the rows row_begin..row_end - 1 of the
// destination: each image pixel becomes the blend of its centre c and the
// sum S of the n window pixels whose luma differs from c's by less than
// `threshold`, per channel
//     (S * neighbour_weight + c * centre_weight) / (centre_weight + n * neighbour_weight),
// truncated toward zero. The window's shape is its row of WINDOWS
// (nr/spatial_window.h), cut at the picture's edges; a window that does not
// filter holds no pixels, leaving each pixel as it is. Windows read rows outside row_begin..row_end
// - 1 as far as the picture has them. Only image pixels of those rows are written. Without
// `chroma`, cb and cr are copied from c. Source and destination have row strides of their own.
struct spatial_pass {
    const pixel_yc* src = nullptr;
    pixel_yc* dst = nullptr;  // not `src`
    int w = 0, h = 0, src_stride = 0, dst_stride = 0;
    int row_begin = 0, row_end = 0;
    spatial_window window = spatial_window::vertical;
    int threshold = 1;
    int neighbour_weight = 1;
    int centre_weight = 1;
    bool chroma = true;
};

using spatial_kernel = void (*)(const spatial_pass& pass);

// The plain form of the spatial pass.
void spatial_pass_scalar(const spatial_pass& pass);

enum class simd_level { scalar, sse2, avx2 };

// Whether a kernel set's kernels take a pass: the plain forms take every one.
bool takes_every_pass(const temporal_pass& pass);
bool takes_every_pass(const spatial_pass& pass);

// One complete set of kernels for one instruction set. A vector set's
// kernels hold only the passes its `takes_*` accept (their lanes' widths and
// the exactness of their divisions bound them): reach them through
// temporal_kernel_for and spatial_kernel_for, which give every other pass to
// the plain form, so that no pass is ever left unwritten.
struct kernel_set {
    simd_level level = simd_level::scalar;
    const char* name = "scalar";
    temporal_kernel temporal = temporal_pass_scalar;
    spatial_kernel spatial = spatial_pass_scalar;
    bool (*takes_temporal)(const temporal_pass&) = takes_every_pass;
    bool (*takes_spatial)(const spatial_pass&) = takes_every_pass;
};

// Caps the set active_kernels() chooses at `highest`: it becomes the best
// set this processor can run that is no higher. The program's configuration
// at start-up, before anything runs a kernel (the core reads none itself);
// returns false, changing nothing, once the choice has been made.
bool cap_kernels(simd_level highest);

// The best set this processor can run within the cap, chosen on first use.
const kernel_set& active_kernels();

// Every set this build holds and this processor can run, plain form first,
// whatever the cap; `count` receives how many (at most 3).
const kernel_set* runnable_kernel_sets(int& count);

// The kernel of `set` for `pass`: the set's own when it takes the pass, the
// plain form otherwise.
temporal_kernel temporal_kernel_for(const temporal_pass& pass,
                                    const kernel_set& set = active_kernels());
spatial_kernel spatial_kernel_for(const spatial_pass& pass,
                                  const kernel_set& set = active_kernels());

}  // namespace nr
