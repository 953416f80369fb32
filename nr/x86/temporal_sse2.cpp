// The temporal pass, 8 pixels at a time in SSE2 (the baseline of the
// 32-bit plug-in).
#include "nr/temporal_pixel.h"
#include "nr/x86/temporal_sse2_step.h"
#include "nr/x86/x86_kernels.h"

namespace nr {

namespace {

template <int N>
void run(const temporal_pass& p) {
    const sse2_reach r = sse2_lane_reach(p);
    for_each_temporal_row(p, [&](size_t offset, pixel_yc* out) {
        int x = 0;
        for (; x + SSE2_GROUP <= p.w; x += SSE2_GROUP)
            sse2_temporal_8<N>(p, offset + x, out + x, r);
        for (; x < p.w; ++x) out[x] = temporal_average_pixel(p, offset + x);
    });
}

}  // namespace

void temporal_pass_sse2(const temporal_pass& p) {
    with_neighbour_count(p, [&]<int N>() { run<N>(p); });
}

}  // namespace nr
