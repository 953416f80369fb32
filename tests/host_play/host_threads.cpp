/*
 * Runs one function on a given number of threads, each told its index and the count, and waits for
 * all of them. When a thread cannot be started, no more are started, the running ones are still
 * awaited, and the result is false.
 */
#include "host_threads.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <system_error>
#include <thread>
#endif

namespace play {

namespace {

struct thread_call {
    thread_function fn;
    int id, threads;
    void* param1;
    void* param2;
};

#ifdef _WIN32
DWORD WINAPI thread_start(void* p) {
    const thread_call& c = *static_cast<thread_call*>(p);
    c.fn(c.id, c.threads, c.param1, c.param2);
    return 0;
}
#endif

}  // namespace

#ifdef _WIN32
// Threads of the Windows API itself, as the editor's are (this toolchain's
// C++ runtime has no std::thread).
bool run_on_threads(int threads, thread_function fn, void* param1, void* param2) {
    // Every entry exists before any thread starts, since each thread reads its entry by pointer
    // and growing the vector would move it.
    std::vector<thread_call> calls;
    for (int id = 0; id < threads; ++id) calls.push_back({fn, id, threads, param1, param2});
    std::vector<HANDLE> handles;
    bool started = true;
    for (thread_call& c : calls) {
        const HANDLE h = CreateThread(nullptr, 0, thread_start, &c, 0, nullptr);
        if (h == nullptr) {
            started = false;
            break;
        }
        handles.push_back(h);
    }
    if (!handles.empty())
        WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, INFINITE);
    for (HANDLE h : handles) CloseHandle(h);
    return started;
}
#else
bool run_on_threads(int threads, thread_function fn, void* param1, void* param2) {
    std::vector<std::thread> pool;
    bool started = true;
    for (int id = 0; id < threads; ++id) {
        try {
            pool.emplace_back(fn, id, threads, param1, param2);
        } catch (const std::system_error&) {
            started = false;
            break;
        }
    }
    // Each started thread must be joined, or destroying it ends the program.
    for (std::thread& t : pool) t.join();
    return started;
}
#endif

}  // namespace play
