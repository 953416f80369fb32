// A plain editor for long runs through the module: every frame of a clip
// filtered in order, as in playback from the first frame to the last, the
// whole clip selected and no keyframes; or several clips back to back, as on
// an editor's timeline, frame numbers running on from one to the next and
// each clip selected on its own while it plays.
#pragma once

#include <vector>

#include "tests/host_play/editor_records.h"

namespace pe {

// Pictures of `max_w` x `max_h` pixels (stride max_w), of which `w` x `h`
// are image, numbered from `first_frame` on.
struct stream_clip {
    int w = 0, h = 0, max_w = 0, max_h = 0;
    std::vector<std::vector<editor::pixel>> frames;
    int first_frame = 0;
    // Every allocation refused while the clip's first frame is filtered: the
    // module must hand that picture back as it came, and go on after it.
    bool refuse_first_allocations = false;
};

// Fills every slot of `services` with a trap that stops the run naming the
// slot, for an editor to put its own services over.
void trap_every_service(editor::service_table& services);

// How a run through the module is judged besides by its caller.
struct stream_checks {
    int worker_threads = 0;    // above 0: the editor's worker-thread service on that many threads
    bool independent = false;  // every picture held against the independent model
};

// Filters every frame of each of `clips` in turn through the filter `table`
// (whose callbacks are the loader's checked calls into the module) with the
// given control values, and returns what the editor took back for each
// frame. The pictures the module is handed lie in guarded blocks, the
// frames of the editor's cache read-only.
std::vector<std::vector<editor::pixel>> filter_stream(const editor::filter& table,
                                                      const std::vector<stream_clip>& clips,
                                                      const int track[6], const int check[4],
                                                      const stream_checks& checks);
inline std::vector<std::vector<editor::pixel>> filter_stream(const editor::filter& table,
                                                             const stream_clip& clip,
                                                             const int track[6], const int check[4],
                                                             const stream_checks& checks) {
    return filter_stream(table, std::vector<stream_clip>{clip}, track, check, checks);
}

}  // namespace pe
