// The x86 vector kernels. Each file under nr/x86 named for an instruction
// set is compiled for it; call its kernels only when the processor has it,
// and only for the passes the vector_takes_* below accept.
#pragma once

#include "nr/kernels.h"

namespace nr {

// What the vector lanes hold. Temporal: thresholds minus one in 16-bit
// lanes. Spatial: a luma outside the picture (OUTSIDE_LUMA) that no
// threshold up to this one takes.
constexpr int WIDEST_TEMPORAL_THRESHOLD = 32768;
constexpr int WIDEST_SPATIAL_THRESHOLD = 65536;
// The weights the spatial blend's divisions are shown exact for (the
// reciprocal's error against the smallest gap below an integer quotient):
// what the sliders give.
constexpr int HEAVIEST_NEIGHBOUR_WEIGHT = 50;
constexpr int HEAVIEST_CENTRE_WEIGHT = 202;
// The largest window (in positions) whose sums the 32-bit lanes hold.
constexpr int MOST_VECTOR_WINDOW_POSITIONS = 31;

// The same for the SSE2 and the AVX2 kernels.
bool vector_takes_temporal(const temporal_pass& pass);
bool vector_takes_spatial(const spatial_pass& pass);

void temporal_pass_sse2(const temporal_pass& pass);
void temporal_pass_avx2(const temporal_pass& pass);
void spatial_pass_sse2(const spatial_pass& pass);
void spatial_pass_avx2(const spatial_pass& pass);

}  // namespace nr
