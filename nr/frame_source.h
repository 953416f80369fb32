// Where the filter gets the frames around the current one.
#pragma once

#include "nr/pixel.h"

namespace nr {

class frame_source {
public:
    // Picture of frame `n` (stride max_w) as the filters ahead of this one
    // left it, or null when it cannot be had. It stays valid until the next
    // call of fetch_frame.
    virtual const pixel_yc* fetch_frame(int n) = 0;

protected:
    ~frame_source() = default;
};

}  // namespace nr
