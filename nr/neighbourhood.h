// Which frames the current frame is averaged with: which neighbours are
// placed, in which order, and which of them take the places of the sum.
#pragma once

#include <algorithm>
#include <climits>

#include "nr/keyframe_query.h"
#include "nr/settings.h"

namespace nr {

constexpr int MAX_SUMMED_FRAMES = 7;  // the current frame and six neighbours

// The frames a frame's neighbourhood may reach, as distances from it: frame
// F looks at frames F - behind .. F + ahead, no farther.
struct frame_reach {
    int behind = 0;
    int ahead = 0;
};
constexpr frame_reach reach_of(int neighbours) {
    const int n = std::clamp(neighbours, 0, MAX_NEIGHBOURS);
    return {n, n};
}

// The largest frame number the filter takes. Frame numbers stay this far
// below INT_MAX so that a frame's reach, and a look one reach beyond it (the
// keyframe rule, the tool's cut detection), never overflow.
constexpr int LAST_FRAME = INT_MAX - 2 * MAX_NEIGHBOURS;

// Frames start to end, both inclusive.
struct frame_range {
    int start = 0;
    int end = 0;
};

// What bounds the neighbours of a frame.
struct neighbour_bounds {
    // The selection: backward neighbours from its start, forward ones up to
    // its end. Neither end bounds the other side, and the current frame may
    // lie outside it.
    frame_range selected;
    // The shot the current frame belongs to. Its ends bound the neighbours as
    // the clip's own would: a frame of another shot is no candidate and takes
    // no place, so the places go to frames of the same shot.
    frame_range shot{INT_MIN, INT_MAX};
    // When set, only the stretch between keyframes is averaged. A frame
    // beyond a keyframe is still a candidate: it takes a place, unsummed.
    keyframe_query* keyframes = nullptr;
    // Frames in the clip; bounds the keyframe questions only.
    int frame_n = INT_MAX;
};

// Gets the neighbours' pictures ready to be summed.
class neighbour_placer {
public:
    // Makes frame `n` ready; false when it cannot be had.
    virtual bool place(int n) = 0;

protected:
    ~neighbour_placer() = default;
};

// The neighbours `frame` is averaged with, written to `summed` in the order
// they are summed; returns their count. In this order:
// 1. The candidates within the bounds (and not before frame 0) are placed:
//    F-1, F+1, F-2, F+2, ... out to `neighbours` on each side.
// 2. With keyframes, the stretch between them is asked for.
// 3. Forward candidates F+1, F+2, ... then backward ones F-1, F-2, ... each
//    take a place until MAX_SUMMED_FRAMES - 1 are taken. One outside the
//    keyframe stretch, or one that could not be placed, is not summed.
// `frame` lies in 0 .. LAST_FRAME.
int choose_neighbours(int frame, int neighbours, const neighbour_bounds& bounds,
                      neighbour_placer& placer, int summed[MAX_SUMMED_FRAMES - 1]);

}  // namespace nr
