// The passes the x86 vector kernels take, compiled for the plain processor:
// the choice is made before any vector instruction may run.
#include "nr/neighbourhood.h"
#include "nr/x86/x86_kernels.h"

namespace nr {

bool vector_takes_temporal(const temporal_pass& p) {
    auto held = [](int threshold) {
        return threshold >= 0 && threshold <= WIDEST_TEMPORAL_THRESHOLD;
    };
    // One kernel for each neighbour count, 0 to 6.
    return p.neighbour_count >= 0 && p.neighbour_count < MAX_SUMMED_FRAMES &&
           held(p.luma_threshold) && held(p.chroma_threshold);
}

bool vector_takes_spatial(const spatial_pass& p) {
    // The windows that filter and whose sums the lanes hold; the plain blends
    // (neighbour weight 1, centre weight 1 or 2) lie within the weights too.
    return filters(p.window) && shape_of(p.window).positions <= MOST_VECTOR_WINDOW_POSITIONS &&
           p.threshold >= 1 && p.threshold <= WIDEST_SPATIAL_THRESHOLD && p.neighbour_weight >= 0 &&
           p.neighbour_weight <= HEAVIEST_NEIGHBOUR_WEIGHT && p.centre_weight >= 1 &&
           p.centre_weight <= HEAVIEST_CENTRE_WEIGHT;
}

}  // namespace nr
