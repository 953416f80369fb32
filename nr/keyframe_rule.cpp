#include "nr/keyframe_rule.h"

namespace nr {

void apply_keyframe_rule(int frame, int neighbours, int frame_n, frame_source& source,
                         uint8_t slot_usable[SLOT_COUNT]) {
    // A keyframe ends the stretch looking backward after itself (it stays
    // usable) and looking forward before itself (it is cleared).
    bool backward_open = !source.is_keyframe(frame);
    bool forward_open = true;
    for (int j = 1; j <= neighbours; ++j) {
        const int p = frame - j;
        if (p >= 0) {
            if (backward_open) {
                if (source.is_keyframe(p)) backward_open = false;
            } else {
                slot_usable[slot_of(p)] = 0;
            }
        }
        const int q = frame + j;
        if (q < frame_n) {
            if (forward_open && source.is_keyframe(q)) forward_open = false;
            if (!forward_open) slot_usable[slot_of(q)] = 0;
        }
    }
}

}  // namespace nr
