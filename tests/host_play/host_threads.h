// The editor's worker threads: a function run once on each of a number of
// threads of their own, the caller waiting until every call has returned.
#pragma once

namespace play {

using thread_function = void (*)(int thread_id, int thread_num, void* param1, void* param2);

// Runs fn(id, threads, param1, param2) for id 0 .. threads - 1, each on a
// new thread. Returns false, having run nothing more, when a thread cannot
// be started; calls already started are waited for.
bool run_on_threads(int threads, thread_function fn, void* param1, void* param2);

// How a test host runs the plug-in's function on its worker threads:
// run_on_threads, or a host's own way of calling into the plug-in.
using thread_runner = bool (*)(int threads, thread_function fn, void* param1, void* param2);

}  // namespace play
