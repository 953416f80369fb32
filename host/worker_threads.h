// The editor's worker threads as bands of rows for the filter core.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "nr/row_bands.h"

namespace host {

// Whether the vector kernels run in this process (and so the SSE control
// word matters to the filter's work).
bool vector_kernels_run();

#if defined(__i386__) || defined(__x86_64__)
// The vector kernels divide in single and double precision and rely on
// round-to-nearest with every exception masked and no flushing to zero; a
// thread of the editor's, its worker threads and its own alike, may come
// with any SSE control word (another plug-in in the same process may leave
// one), so the filter's work runs in the processor's default one and gives
// the thread its own back. (The plain kernels use no floating point, and the
// processors they are for may have no SSE control word at all.)
class default_sse_state {
public:
    explicit default_sse_state(bool vector_kernels) : active_(vector_kernels) {
        if (!active_) return;
        saved_ = read_csr();
        write_csr(DEFAULT_CSR);
    }
    ~default_sse_state() {
        if (active_) write_csr(saved_);
    }
    default_sse_state(const default_sse_state&) = delete;
    default_sse_state& operator=(const default_sse_state&) = delete;

private:
    static constexpr uint32_t DEFAULT_CSR = 0x1F80;  // all masked, nearest, no FTZ/DAZ
    static uint32_t read_csr() {
        uint32_t csr = 0;
        __asm__ volatile("stmxcsr %0" : "=m"(csr));
        return csr;
    }
    static void write_csr(uint32_t csr) { __asm__ volatile("ldmxcsr %0" : : "m"(csr)); }
    bool active_;
    uint32_t saved_ = DEFAULT_CSR;
};
#else
struct default_sse_state {
    explicit default_sse_state(bool) {}
};
#endif

// Hands row jobs to the editor's service exec_multi_thread_func; each
// worker call computes the share its thread_id and thread_num name.
class worker_threads final : public nr::band_executor {
public:
    explicit worker_threads(const EXFUNC& services) : services_(services) {}
    bool run_shares(nr::row_job& job) noexcept override;

private:
    const EXFUNC& services_;
};

// What the editor's worker threads run: the share (thread_id of thread_num)
// of the row job `param1`, in the floating-point state the kernels are
// written for, whatever state and stack alignment the thread comes with.
// `param2` points to a bool: whether the vector kernels run (and so the SSE
// control word matters).
void run_worker_share(int thread_id, int thread_num, void* param1, void* param2);

}  // namespace host
