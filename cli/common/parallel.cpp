/*
 * Hands task indices out from one shared atomic counter to a pool of threads, the caller's own
 * thread counted as worker 0. It then joins every thread and rethrows the first exception any task
 * threw.
 */
#include "cli/common/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

void parallel_for(int count, int threads, const std::function<void(int, int)>& task) {
    // With count 0 or threads below 1, one worker still runs on the caller's thread, and its loop
    // simply finds nothing to do.
    const int workers = std::max(1, std::min(threads, count));
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&](int worker) {
        for (int i = next++; i < count; i = next++) {
            try {
                task(i, worker);
            } catch (...) {
                // Only the first exception is kept and later ones are dropped; tasks already
                // started on other threads still run to their end.
                const std::lock_guard<std::mutex> lock(failure_lock);
                if (!failure) failure = std::current_exception();
                next = count;  // leave the rest undone
            }
        }
    };
    if (workers == 1) {
        work(0);
    } else {
        std::vector<std::thread> pool;
        pool.reserve(size_t(workers) - 1);
        for (int w = 1; w < workers; ++w) pool.emplace_back(work, w);
        work(0);
        for (std::thread& t : pool) t.join();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace cli
