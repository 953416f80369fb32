// Which neighbouring frames are placed in the ring and which are summed.
#pragma once

#include "nr/settings.h"

namespace nr {

constexpr int MAX_SUMMED_FRAMES = 7;  // the current frame and six neighbours

// The host's selected range, both ends inclusive.
struct frame_range {
    int start = 0;
    int end = 0;
};

// Neighbours of `frame` to have pre-filtered in the ring, in the order they
// are filled: F-1, F+1, F-2, F+2, ... Backward ones stop at the start of the
// selection (and at frame 0), forward ones at its end. Returns the count.
int fill_order(int frame, int neighbours, frame_range selected, int out[2 * MAX_NEIGHBOURS]);

// Candidates for the temporal sum in the order they are visited: forward
// ones F+1..F+N not after the selection's end, then backward ones F-1..F-N
// not before its start, until MAX_SUMMED_FRAMES - 1 have been taken. Every
// candidate uses up a place, even one the caller then leaves out because its
// slot is not usable. Returns the count.
int summing_candidates(int frame, int neighbours, frame_range selected,
                       int out[MAX_SUMMED_FRAMES - 1]);

}  // namespace nr
