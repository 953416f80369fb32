// The editor's worker threads, as the module meets them through the service
// exec_multi_thread_func: real threads of this process, each with a thread
// block of its own, calling the module's function as the loader calls
// every function of the module (stack misaligned, floating-point state set,
// and checked afterwards). The editor starts its threads before it loads
// any plug-in, so Windows gives them the module's TLS block but no thread
// notices: the loader runs no TLS callback and no entry point on them.
#pragma once

#include <cstdint>
#include <vector>

namespace pe {

// The module's TLS block as a thread starts with it (the template and its
// zero fill); set once, before the first worker thread runs.
void set_worker_tls_block(const std::vector<uint8_t>& initial);

// Calls the module's function at `function` as (thread_id, thread_num,
// param1, param2) on `threads` new threads, thread_id 0 .. threads - 1, and
// returns once every call has returned. Calls of imports made on these
// threads are counted apart from the calling thread's.
bool run_module_on_threads(int threads, uint32_t function, void* param1, void* param2);

// One call of the module's function as a hostile editor may make it.
struct thread_call {
    int id, num;  // thread_id and thread_num as passed
};
// Calls the module's function once per entry of `calls`, each on a new
// thread: all at once, or (`in_turn`) each once the one before has returned.
void run_module_calls(const std::vector<thread_call>& calls, uint32_t function, void* param1,
                      void* param2, bool in_turn);

}  // namespace pe
