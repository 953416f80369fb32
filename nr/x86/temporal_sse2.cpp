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
    for_each_temporal_row(p, [&](size_t offset) {
        int x = 0;
        for (; x + 8 <= p.w; x += 8) sse2_temporal_8<N>(p, offset + x, r);
        for (; x < p.w; ++x) p.out[offset + x] = temporal_average_pixel(p, offset + x);
    });
}

}  // namespace

void temporal_pass_sse2(const temporal_pass& p) {
    switch (p.neighbour_count) {
        case 1: return run<1>(p);
        case 2: return run<2>(p);
        case 3: return run<3>(p);
        case 4: return run<4>(p);
        case 5: return run<5>(p);
        case 6: return run<6>(p);
        default: return run<0>(p);
    }
}

}  // namespace nr
