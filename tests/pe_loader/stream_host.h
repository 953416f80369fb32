// A plain editor for long runs through the module: every frame of a clip
// filtered in order, as in playback from the first frame to the last, the
// whole clip selected and no keyframes.
#pragma once

#include <vector>

#include "tests/host_play/editor_records.h"

namespace pe {

// Pictures of `max_w` x `max_h` pixels (stride max_w), of which `w` x `h` are image.
struct stream_clip {
    int w = 0, h = 0, max_w = 0, max_h = 0;
    std::vector<std::vector<editor::pixel>> frames;
};

// Filters every frame of `clip` through the filter `table` (whose
// callbacks are the loader's checked calls into the module) with the given
// control values, and returns what the editor took back for each frame.
// With `worker_threads` above 0 the editor offers its worker-thread service
// on that many of the loader's threads.
std::vector<std::vector<editor::pixel>> filter_stream(const editor::filter& table,
                                                      const stream_clip& clip, const int track[6],
                                                      const int check[4], int worker_threads = 0);

}  // namespace pe
