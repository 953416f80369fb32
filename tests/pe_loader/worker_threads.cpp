/*
 * Runs the module's worker-thread function on new host threads. Each worker gets a fresh thread
 * block and its own copy of the module's initial TLS block. It calls the function through
 * call_module with (id, threads, param1, param2), then hands its import counts to
 * add_worker_calls. run_module_calls starts the threads all together or one at a time, and joins
 * every one before returning. It swaps the call conditions' MXCSR for the workers' value for the
 * whole run and restores the caller's state afterwards.
 */
#include "worker_threads.h"

#include <pthread.h>
#include <unistd.h>

#include <memory>

#include "loader_stop.h"
#include "module_call.h"
#include "thread_block.h"
#include "windows_imports.h"

namespace pe {

namespace {

// Copied by each worker, so every thread starts from the same contents; empty when the module has
// no TLS block.
std::vector<uint8_t> tls_initial;

// Each thread reads its record through a pointer into the workers vector. That vector is fully
// built before any thread starts, because a push_back could otherwise move records a running
// thread still reads.
struct worker {
    uint32_t function;
    int id, threads;
    void* param1;
    void* param2;
    pthread_t thread{};
};

void* worker_start(void* p) {
    const worker& w = *static_cast<worker*>(p);
    // This thread's own block and TLS block, %fs pointing at the first.
    const auto block = std::make_unique<thread_block>();
    std::vector<uint8_t> tls = tls_initial;
    install_thread_block(*block, uint32_t(gettid()), tls.empty() ? nullptr : tls.data());
    call_module("the worker-thread function", w.function, convention::cdecl_call,
                {uint32_t(w.id), uint32_t(w.threads), uint32_t(uintptr_t(w.param1)),
                 uint32_t(uintptr_t(w.param2))});
    // Must follow the module call and come before block is freed.
    add_worker_calls(*block);
    return nullptr;
}

}  // namespace

void set_worker_tls_block(const std::vector<uint8_t>& initial) { tls_initial = initial; }

void run_module_calls(const std::vector<thread_call>& calls, uint32_t function, void* param1,
                      void* param2, bool in_turn) {
    std::vector<worker> workers;
    for (const thread_call& c : calls) workers.push_back({function, c.id, c.num, param1, param2});
    // The workers' calls are made in their own MXCSR, if they have one; the
    // calling thread waits meanwhile, and its calls find its own again.
    call_conditions& k = conditions();
    // Saved whole and restored only after every worker has been joined.
    const fpu_state caller = k.fpu;
    if (k.worker_mxcsr) k.fpu.mxcsr = *k.worker_mxcsr;
    auto start = [](worker& w) {
        if (pthread_create(&w.thread, nullptr, worker_start, &w) != 0)
            stop("cannot start worker thread %d of %d", w.id, w.threads);
    };
    if (in_turn) {
        // The comma operator starts one worker and joins it before the next starts.
        for (worker& w : workers) start(w), pthread_join(w.thread, nullptr);
    } else {
        for (worker& w : workers) start(w);
        for (worker& w : workers) pthread_join(w.thread, nullptr);
    }
    k.fpu = caller;
}

// Every call returns true; a count below 1 stops the run instead.
bool run_module_on_threads(int threads, uint32_t function, void* param1, void* param2) {
    if (threads < 1) stop("asked for %d worker threads", threads);
    std::vector<thread_call> calls;
    for (int id = 0; id < threads; ++id) calls.push_back({id, threads});
    run_module_calls(calls, function, param1, param2, false);
    return true;
}

}  // namespace pe
