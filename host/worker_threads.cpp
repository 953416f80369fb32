#include "host/worker_threads.h"

#include <cstdint>

#include "nr/kernels.h"

namespace host {

namespace {

#if defined(__i386__) || defined(__x86_64__)
// The vector kernels divide in single and double precision and rely on
// round-to-nearest with every exception masked and no flushing to zero; a
// worker thread may come with any SSE control word, so each share runs in
// the processor's default one and gives the thread its own back. (The plain
// kernels use no floating point, and the processors they are for may have
// no SSE control word at all.)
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

}  // namespace

bool worker_threads::run_shares(nr::row_job& job) noexcept {
    if (services_.exec_multi_thread_func == nullptr) return false;
    // Decided here: the workers only read it.
    const bool vector_kernels = nr::active_kernels().level != nr::simd_level::scalar;
    return services_.exec_multi_thread_func(run_worker_share, &job,
                                            const_cast<bool*>(&vector_kernels)) != FALSE;
}

// The editor may enter with the stack aligned to 4 bytes only: realign it
// here, where the SSE kernels below first need it.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void run_worker_share(int thread_id, int thread_num, void* param1, void* param2) {
    if (param1 == nullptr) return;
    const default_sse_state sse(param2 != nullptr && *static_cast<const bool*>(param2));
    static_cast<nr::row_job*>(param1)->run_share(thread_id, thread_num);
}

}  // namespace host
