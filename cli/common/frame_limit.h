// How many frames a stream may have, which the pipeline holds a stream to and
// the options hold frame numbers to.
#pragma once

#include "nr/neighbourhood.h"

namespace cli {

// The tool numbers frames 0 .. LAST_FRAME - 1, so that the frame after the
// last, whose reading ends the stream, has a number the filter takes.
constexpr int MAX_FRAMES = nr::LAST_FRAME;

}  // namespace cli
