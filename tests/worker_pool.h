// The editor's worker threads as a host would keep them: a fixed set of
// threads, started once, each running the plug-in's function with its own
// thread_id when the service is called, the caller waiting for all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_records.h"

namespace test {

class worker_pool {
public:
    // `threads` workers; each sets its SSE control word to `worker_csr` (if
    // not 0) when it starts, as a host's threads may have their own.
    explicit worker_pool(int threads, uint32_t worker_csr = 0) : csr_(worker_csr) {
        for (int id = 0; id < threads; ++id) threads_.emplace_back([this, id] { serve(id); });
    }
    ~worker_pool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // The service: func on every worker, returning once all returned.
    void run(host::MULTI_THREAD_FUNC func, void* param1, void* param2) {
        std::unique_lock<std::mutex> lock(mutex_);
        func_ = func;
        param1_ = param1;
        param2_ = param2;
        pending_ = int(threads_.size());
        ++generation_;
        ++runs_;
        wake_.notify_all();
        done_.wait(lock, [this] { return pending_ == 0; });
    }

    int threads() const { return int(threads_.size()); }
    // Service calls so far.
    int runs() const { return runs_; }
    // Workers whose SSE control word differed after a call from before it.
    int csr_changed() const { return csr_changed_; }

private:
    void serve(int id) {
#if defined(__i386__) || defined(__x86_64__)
        if (csr_ != 0) __asm__ volatile("ldmxcsr %0" : : "m"(csr_));
#endif
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            const host::MULTI_THREAD_FUNC func = func_;
            void* const p1 = param1_;
            void* const p2 = param2_;
            lock.unlock();
            const uint32_t before = csr();
            func(id, int(threads_.size()), p1, p2);
            const bool changed = csr() != before;
            lock.lock();
            if (changed) ++csr_changed_;
            if (--pending_ == 0) done_.notify_all();
        }
    }
    static uint32_t csr() {
        uint32_t value = 0;
#if defined(__i386__) || defined(__x86_64__)
        __asm__ volatile("stmxcsr %0" : "=m"(value));
#endif
        return value;
    }

    const uint32_t csr_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    host::MULTI_THREAD_FUNC func_ = nullptr;
    void* param1_ = nullptr;
    void* param2_ = nullptr;
    int pending_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    int runs_ = 0;
    int csr_changed_ = 0;
};

}  // namespace test
