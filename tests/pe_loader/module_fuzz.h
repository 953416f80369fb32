// Random editing sessions against the real module, each made from a seed
// alone so that any of them can be played again: picture sizes that change
// part-way (with and without filler, the same frames again at another
// shape), every control, selections, keyframes, frames the editor's cache
// cannot give, messages, saving, the worker-thread service in its hostile
// forms on real threads, the x87 and MXCSR states and stack misalignment of
// the editor's thread, and allocations refused. The pictures and heap blocks
// lie against no-access pages (either side, by the seed), the cache's frames
// read-only; every picture is held against the independent model
// (model_check.h). (libFuzzer cannot see into the module's code, so the
// sessions are drawn at random, not steered by coverage.)
#pragma once

#include <cstdint>

#include "tests/host_play/editor_records.h"

namespace pe {

// Plays the sessions of seeds first_seed .. first_seed + sessions - 1 through
// `table` (the loader's checked calls into the module), printing each seed
// before its session starts; the first failure stops the run.
void fuzz_sessions(const editor::filter& table, uint64_t first_seed, uint64_t sessions);

}  // namespace pe
