#include "nr/row_bands.h"

#include <algorithm>

namespace nr {

namespace {

#ifdef VELMORA_SHARE_EVERY_PICTURE
// The fuzzing build hands every picture of two rows or more to the threads,
// a row per unit, so that its small pictures reach every band edge.
constexpr int64_t SMALLEST_SHARED_PIXELS = 1;
constexpr int SMALLEST_UNIT_ROWS = 1;
#else
// Below this, waking other threads costs more than the rows they would take.
constexpr int64_t SMALLEST_SHARED_PIXELS = 1 << 16;
// Rows per unit at least, so that a share's kernel calls are not all edges.
constexpr int SMALLEST_UNIT_ROWS = 8;
#endif

}  // namespace

void row_job::begin(int rows) {
    rows_ = std::max(rows, 0);
    units_ = std::clamp(rows_ / SMALLEST_UNIT_ROWS, rows_ > 0 ? 1 : 0, MAX_ROW_UNITS);
    for (std::atomic<uint8_t>& c : claimed_) c.store(0, std::memory_order_relaxed);
}

void row_job::run_share(int share, int share_count) noexcept {
    if (share_count < 1 || share < 0 || share >= share_count) return;
    const int first = int(int64_t(units_) * share / share_count);
    const int end = int(int64_t(units_) * (share + 1) / share_count);
    // Runs of consecutive units this share wins go to the row function whole.
    int run_begin = -1;
    for (int u = first; u < end; ++u) {
        const bool won = claimed_[u].exchange(1, std::memory_order_acq_rel) == 0;
        if (won && run_begin < 0) run_begin = u;
        if (!won && run_begin >= 0) {
            run_rows(unit_row(run_begin), unit_row(u));
            run_begin = -1;
        }
    }
    if (run_begin >= 0) run_rows(unit_row(run_begin), unit_row(end));
}

void run_rows(row_job& job, int row_pixels, band_executor* executor) {
    const bool worth_sharing = executor != nullptr &&
                               int64_t(row_pixels) * job.rows() >= SMALLEST_SHARED_PIXELS &&
                               job.rows() >= 2 * SMALLEST_UNIT_ROWS;
    if (worth_sharing) executor->run_shares(job);
    job.run_rest();
}

}  // namespace nr
