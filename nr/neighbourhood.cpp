#include "nr/neighbourhood.h"

#include <algorithm>

namespace nr {

namespace {
// Frame numbers start at 0; a selection that starts before that bounds nothing more.
int backward_bound(frame_range selected) { return std::max(selected.start, 0); }
}  // namespace

int fill_order(int frame, int neighbours, frame_range selected, int out[2 * MAX_NEIGHBOURS]) {
    int count = 0;
    for (int i = 1; i <= neighbours; ++i) {
        if (frame - i >= backward_bound(selected)) out[count++] = frame - i;
        if (frame + i <= selected.end) out[count++] = frame + i;
    }
    return count;
}

int summing_candidates(int frame, int neighbours, frame_range selected,
                       int out[MAX_SUMMED_FRAMES - 1]) {
    int taken = 1;  // the current frame
    int count = 0;
    for (int j = 1; j <= neighbours; ++j) {
        if (taken < MAX_SUMMED_FRAMES && frame + j <= selected.end) {
            ++taken;
            out[count++] = frame + j;
        }
    }
    for (int j = 1; j <= neighbours; ++j) {
        if (taken < MAX_SUMMED_FRAMES && frame - j >= backward_bound(selected)) {
            ++taken;
            out[count++] = frame - j;
        }
    }
    return count;
}

}  // namespace nr
