// Keeping the temporal neighbourhood between keyframes.
#pragma once

#include <cstdint>

#include "nr/frame_source.h"
#include "nr/slot_ring.h"

namespace nr {

// Clears the usable flag of every neighbour slot whose frame lies outside
// the stretch from the last keyframe at or before `frame` up to, but not
// including, the next keyframe after it. Asks `source` about the current
// frame first, then for j = 1..neighbours about F-j before F+j, each frame
// at most once and no further on a side once that side's end is found.
// Candidates below 0 or from `frame_n` on are skipped without asking.
void apply_keyframe_rule(int frame, int neighbours, int frame_n, frame_source& source,
                         uint8_t slot_usable[SLOT_COUNT]);

}  // namespace nr
