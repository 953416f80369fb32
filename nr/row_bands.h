// Passes over the rows of a picture, cut into bands that other threads may
// run while the caller waits: the editor's worker threads in the plug-in.
#pragma once

#include <atomic>
#include <cstdint>

namespace nr {

// A pass whose rows 0..rows - 1 may be computed in any order and on any
// thread, each exactly once, with the same result. The rows are cut into at
// most MAX_ROW_UNITS units; a share of the work is a run of whole units, and
// each unit is claimed by whoever starts it first, so that a thread that
// does a share no one else has done and the caller that finishes what is
// left never compute a row twice or leave one out, whatever the threads do.
//
// run_share and the pass's own row function run on threads the plug-in does
// not own: they take no lock, allocate nothing, call no system function and
// throw nothing.
class row_job {
public:
    static constexpr int MAX_ROW_UNITS = 128;

    // Starts a job over `rows` rows, no unit claimed. Called by the thread
    // that will wait for the others; never while they run.
    void begin(int rows);

    // Computes share `share` of `share_count` equal shares (by units): the
    // units share * units / share_count up to (share + 1) * units /
    // share_count, those not yet claimed. Which rows a share holds follows
    // from the two numbers alone. Out-of-range numbers do nothing.
    void run_share(int share, int share_count) noexcept;

    // Computes every unit no share has claimed. The caller runs it once the
    // threads it handed shares to have all returned.
    void run_rest() noexcept { run_share(0, 1); }

    int rows() const { return rows_; }

protected:
    ~row_job() = default;

private:
    // Computes rows row_begin..row_end - 1.
    virtual void run_rows(int row_begin, int row_end) const noexcept = 0;

    int unit_row(int unit) const { return int(int64_t(rows_) * unit / units_); }

    int rows_ = 0;
    int units_ = 0;
    std::atomic<uint8_t> claimed_[MAX_ROW_UNITS] = {};
};

// Hands the shares of a row job to other threads: calls job.run_share(k, n)
// for some n and each k of 0..n - 1, and returns once every call returned.
// Returns false when it could not (the job is then finished by the caller).
class band_executor {
public:
    virtual bool run_shares(row_job& job) noexcept = 0;

protected:
    ~band_executor() = default;
};

// Runs `job` over all its rows: the shares on `executor`'s threads when
// there is one and the picture is large enough to gain from it, whatever
// they left on the calling thread.
void run_rows(row_job& job, int row_pixels, band_executor* executor);

}  // namespace nr
