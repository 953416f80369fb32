// Keeping the temporal neighbourhood between keyframes.
#pragma once

#include <climits>

#include "nr/keyframe_query.h"

namespace nr {

// The frames the keyframe rule leaves to the average: from the last keyframe
// at or before the current frame up to, but not including, the next keyframe
// after it, as far as the neighbourhood reaches. Frames from the clip's end
// on are never asked about, so nothing clears them.
struct keyframe_stretch {
    int first = INT_MIN;    // frames before it are cleared
    int end = INT_MAX;      // the next keyframe: it and the frames after it are cleared
    int frame_n = INT_MAX;  // frames in the clip

    bool keeps(int n) const { return n >= first && (n < end || n >= frame_n); }
};

// The stretch around `frame`. Asks `keyframes` about the current frame
// first, then for j = 1..neighbours about F-j before F+j, each frame at most
// once and no further on a side once that side's end is found. Candidates
// below 0 or from `frame_n` on are skipped without asking.
keyframe_stretch find_keyframe_stretch(int frame, int neighbours, int frame_n,
                                       keyframe_query& keyframes);

}  // namespace nr
