// The editor's worker threads as bands of rows for the filter core.
#pragma once

#include "host/host_records.h"
#include "nr/row_bands.h"

namespace host {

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
