#include "host/worker_threads.h"

#include "nr/kernels.h"

namespace host {

bool vector_kernels_run() { return nr::active_kernels().level != nr::simd_level::scalar; }

bool worker_threads::run_shares(nr::row_job& job) noexcept {
    if (services_.exec_multi_thread_func == nullptr) return false;
    // Decided here: the workers only read it.
    const bool vector_kernels = vector_kernels_run();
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
