// Running independent tasks on several threads.
#pragma once

#include <functional>

namespace cli {

// Runs task(i, worker) for every i in 0 .. count - 1 on up to `threads`
// threads, the caller's among them; `worker` (0 .. threads - 1) tells which
// thread runs it, so that each can use scratch memory of its own. Returns
// when every task is done; rethrows the first exception a task threw.
void parallel_for(int count, int threads, const std::function<void(int task, int worker)>& task);

}  // namespace cli
