#include "nr/keyframe_rule.h"

namespace nr {

keyframe_stretch find_keyframe_stretch(int frame, int neighbours, int frame_n,
                                       keyframe_query& keyframes) {
    keyframe_stretch stretch;
    stretch.frame_n = frame_n;
    // A keyframe ends the stretch looking backward after itself (it stays)
    // and looking forward before itself (it is cleared).
    bool backward_open = !keyframes.is_keyframe(frame);
    if (!backward_open) stretch.first = frame;
    bool forward_open = true;
    for (int j = 1; j <= neighbours; ++j) {
        const int p = frame - j;
        if (p >= 0 && backward_open && keyframes.is_keyframe(p)) {
            backward_open = false;
            stretch.first = p;
        }
        const int q = frame + j;
        if (q < frame_n && forward_open && keyframes.is_keyframe(q)) {
            forward_open = false;
            stretch.end = q;
        }
    }
    return stretch;
}

}  // namespace nr
