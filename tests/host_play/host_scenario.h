// The editor at work on a small clip: one session from the first callback to
// the last, with every callback and every service call written down. The same
// session runs against the plug-in built for Linux and against the Windows
// module loaded by the Windows loader; the two records must be identical.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor_records.h"
#include "host_threads.h"
#include "session_watch.h"

namespace play {

struct session_record {
    std::string calls;                  // one line per callback and service call
    std::vector<unsigned char> frames;  // every picture the editor took back
    std::string failure;                // what went wrong, if anything did
};

// Plays the editor against the filter whose record is `table` (already
// checked): the editor's own copy of the record, a service table that serves
// the clip, then init, update, play, seeks, settings changes, messages,
// saving and exit; then a larger clip, without the editor's worker threads
// and on 1, 2, 3 and 16 of them, its pictures written down as hashes, which
// must agree. `on_call`, when given, sees each line of the calls as it
// happens, so that what led up to a crash is not lost. `run_workers` runs
// the plug-in's function on the worker threads. The pictures the plug-in is
// handed live in `memory`, the frames from the editor's cache read-only;
// `watch`, when given, follows every callback and picture.
session_record play_session(const editor::filter& table,
                            const std::function<void(const std::string&)>& on_call = {},
                            thread_runner run_workers = run_on_threads,
                            picture_memory& memory = ordinary_memory(),
                            session_watch* watch = nullptr);

// The processing record the editor hands func_proc for frame `frame` of a
// clip of `frame_n` frames: `edit` and `temp` are pictures of w x h image
// pixels at row stride max_w, max_h rows each.
editor::proc_info processing_record(editor::pixel* edit, editor::pixel* temp, int w, int h,
                                    int max_w, int max_h, int frame, int frame_n, void* editp);

// What `session_record::frames` holds for one picture the editor took back
// as frame n of the clip came to the filter, unfiltered.
std::vector<unsigned char> unfiltered_frame(int n);
// The hash the record holds for frame n of the larger clip, unfiltered.
uint64_t unfiltered_banded_hash(int n);

}  // namespace play
