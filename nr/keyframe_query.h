// Which frames of the clip are keyframes, as the keyframe rule asks.
#pragma once

namespace nr {

class keyframe_query {
public:
    // Whether frame `n` is marked as a keyframe.
    virtual bool is_keyframe(int n) = 0;

protected:
    ~keyframe_query() = default;
};

}  // namespace nr
