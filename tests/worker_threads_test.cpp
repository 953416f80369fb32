// Bands of rows on the editor's worker threads: the same pictures whatever
// the threads and however the host runs them, and the work done in full by
// the caller when the host runs part of it or none.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cannot_run.h"
#include "clip_model.h"
#include "host/worker_threads.h"
#include "kernel_sets.h"
#include "nr/kernels.h"
#include "nr/row_bands.h"

namespace test {
namespace {

// A row job that records, per row, how often it was computed and by which
// share.
class recording_job final : public nr::row_job {
public:
    explicit recording_job(int rows) : times_(size_t(rows)), owner_(size_t(rows), -1) {
        begin(rows);
    }
    // A call of the editor's worker thread `id` of `num`, as the editor makes it.
    void share(int id, int num) {
        current_ = id;
        bool vector_kernels = false;
        host::run_worker_share(id, num, static_cast<nr::row_job*>(this), &vector_kernels);
    }
    void rest() {
        current_ = -2;
        run_rest();
    }
    std::vector<int> times() const {
        std::vector<int> t;
        for (const std::atomic<int>& n : times_) t.push_back(n.load());
        return t;
    }
    const std::vector<int>& owners() const { return owner_; }

private:
    void run_rows(int row_begin, int row_end) const noexcept override {
        for (int y = row_begin; y < row_end; ++y) {
            ++times_[size_t(y)];
            owner_[size_t(y)] = current_;
        }
    }
    mutable std::vector<std::atomic<int>> times_;
    mutable std::vector<int> owner_;
    int current_ = -1;
};

struct call_pattern {
    const char* what;
    std::vector<std::pair<int, int>> calls;  // (thread_id, thread_num) in the order made
    bool cover_every_row;  // the calls between them leave the caller nothing to do
};

void PrintTo(const call_pattern& c, std::ostream* os) { *os << c.what; }

const call_pattern CALL_PATTERNS[] = {
    {"every share in order", {{0, 4}, {1, 4}, {2, 4}, {3, 4}}, true},
    {"every share in reverse", {{3, 4}, {2, 4}, {1, 4}, {0, 4}}, true},
    {"fewer calls than said", {{0, 4}, {2, 4}}, false},
    {"no call", {}, false},
    // Halves, then thirds: every row.
    {"thread_num differing from call to call", {{0, 2}, {1, 3}, {2, 3}, {3, 5}, {0, 7}}, true},
    {"the same share twice", {{1, 3}, {1, 3}}, false},
    {"numbers out of range", {{-1, 4}, {4, 4}, {0, 0}, {1, -3}, {5, 2}}, false},
    {"more threads than rows", {{0, 16}, {7, 16}, {15, 16}}, false},
};

class row_share_test : public testing::TestWithParam<call_pattern> {};

TEST_P(row_share_test, every_row_is_computed_exactly_once) {
    for (int rows : {1, 7, 37, 1000, 5000}) {
        recording_job job(rows);
        for (const auto& [id, num] : GetParam().calls) job.share(id, num);
        if (GetParam().cover_every_row) {
            EXPECT_EQ(job.times(), std::vector<int>(size_t(rows), 1))
                << rows << " rows, by the worker threads";
        }
        job.rest();
        EXPECT_EQ(job.times(), std::vector<int>(size_t(rows), 1)) << rows << " rows";
    }
}

INSTANTIATE_TEST_SUITE_P(worker_threads, row_share_test, testing::ValuesIn(CALL_PATTERNS));

TEST(row_shares, a_share_holds_the_same_rows_whatever_the_order_of_the_calls) {
    for (int rows : {37, 1080, 2160}) {
        recording_job in_order(rows), reversed(rows);
        for (int id = 0; id < 3; ++id) in_order.share(id, 3);
        for (int id = 2; id >= 0; --id) reversed.share(id, 3);
        EXPECT_EQ(in_order.owners(), reversed.owners()) << rows << " rows";
        // Each share is one band, the bands in the order of the shares.
        for (size_t y = 1; y < in_order.owners().size(); ++y)
            EXPECT_LE(in_order.owners()[y - 1], in_order.owners()[y]) << "row " << y;
        EXPECT_EQ(in_order.owners().front(), 0);
        EXPECT_EQ(in_order.owners().back(), 2);
    }
}

// One editing session: forward play, a seek, and forward again.
const int SESSION_FRAMES[] = {0, 1, 2, 3, 4, 5, 20, 21, 22, 9};

struct threaded_case {
    const char* what;
    int track[6];
    int check[4];
};

void PrintTo(const threaded_case& c, std::ostream* os) { *os << c.what; }

const threaded_case THREADED_CASES[] = {
    {"defaults", {2, 50, 20, 20, 0, 50}, {0, 0, 0, 0}},
    {"4 neighbours, weighted 5x5", {4, 50, 20, 20, 3, 50}, {0, 1, 0, 1}},
    {"vertical pair, luma only", {3, 80, 30, 30, 1, 50}, {1, 0, 0, 0}},
    {"3x3", {1, 100, 40, 40, 2, 50}, {0, 0, 0, 0}},
};

// A picture large enough to be cut into bands, with stride filler on the
// right and rows below the image.
constexpr int W = 320, H = 224, MAX_W = 328, MAX_H = 232;

// Plays the session with the controls of `c` on a host that `offer` has
// given its worker-thread service (or none).
template <typename Offer>
std::vector<picture> play_session(const threaded_case& c, Offer offer) {
    simulated_host host(W, H, MAX_W, MAX_H, 24,
                        [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    std::copy(std::begin(c.track), std::end(c.track), host.track);
    std::copy(std::begin(c.check), std::end(c.check), host.check);
    host.keyframes = {3, 21};
    offer(host);
    host.init();
    host.update();
    std::vector<picture> out;
    for (int n : SESSION_FRAMES) out.push_back(host.run(n));
    host.exit();
    return out;
}

std::vector<picture> play_session_alone(const threaded_case& c) {
    return play_session(c, [](simulated_host&) {});
}

// Pixels where two results of the session differ. With a spatial window only
// the image pixels are known: a pre-filtered slot's stride filler is never
// written, so the result's filler holds whatever the slot's memory held.
size_t differing_result_pixels(const picture& a, const picture& b, const threaded_case& c) {
    if (c.track[nr::slider::window] == 0) return differing_pixels(a, b);
    size_t n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) n += !(at(a, MAX_W, x, y) == at(b, MAX_W, x, y));
    return n;
}

class threaded_session_test : public testing::TestWithParam<threaded_case> {};

TEST_P(threaded_session_test, gives_the_pictures_of_one_thread_on_any_number_of_threads) {
    const std::vector<picture> expected = play_session_alone(GetParam());
    for (int threads : {1, 2, 3, 16}) {
        worker_pool pool(threads);
        const std::vector<picture> out = play_session(
            GetParam(), [&](simulated_host& host) { host.offer_worker_threads(pool); });
        // At least one pre-filtered frame and one average per call.
        EXPECT_GE(pool.runs(), 2 * int(std::size(SESSION_FRAMES))) << threads << " threads";
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(differing_result_pixels(out[i], expected[i], GetParam()), 0u)
                << threads << " threads, frame " << SESSION_FRAMES[i];
    }
}

INSTANTIATE_TEST_SUITE_P(worker_threads, threaded_session_test, testing::ValuesIn(THREADED_CASES));

// Services that do part of the work, or none, or do it oddly; each is a
// plain function, as the editor's are.
using service_fn = host::BOOL (*)(host::MULTI_THREAD_FUNC, void*, void*);

struct odd_service {
    const char* what;
    service_fn service;
};

void PrintTo(const odd_service& c, std::ostream* os) { *os << c.what; }

int service_calls = 0;

const odd_service ODD_SERVICES[] = {
    {"refuses",
     [](host::MULTI_THREAD_FUNC, void*, void*) -> host::BOOL {
         ++service_calls;
         return 0;
     }},
    {"runs half the calls it says",
     [](host::MULTI_THREAD_FUNC f, void* p1, void* p2) -> host::BOOL {
         ++service_calls;
         f(0, 4, p1, p2);
         f(3, 4, p1, p2);
         return 1;
     }},
    {"runs every call on one thread, in reverse",
     [](host::MULTI_THREAD_FUNC f, void* p1, void* p2) -> host::BOOL {
         ++service_calls;
         for (int id = 5; id >= 0; --id) f(id, 6, p1, p2);
         return 1;
     }},
    {"runs some calls, then says it failed",
     [](host::MULTI_THREAD_FUNC f, void* p1, void* p2) -> host::BOOL {
         ++service_calls;
         f(1, 3, p1, p2);
         return 0;
     }},
    {"changes thread_num between calls",
     [](host::MULTI_THREAD_FUNC f, void* p1, void* p2) -> host::BOOL {
         ++service_calls;
         f(0, 2, p1, p2);
         f(2, 3, p1, p2);
         f(1, 5, p1, p2);
         return 1;
     }},
};

class odd_service_test : public testing::TestWithParam<odd_service> {};

TEST_P(odd_service_test, still_gives_the_pictures_of_one_thread) {
    const threaded_case& c = THREADED_CASES[1];
    const std::vector<picture> expected = play_session_alone(c);
    service_calls = 0;
    const std::vector<picture> out =
        play_session(c, [](simulated_host& host) { host.offer_service(GetParam().service); });
    EXPECT_GT(service_calls, 0);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(differing_result_pixels(out[i], expected[i], c), 0u)
            << "frame " << SESSION_FRAMES[i];
}

INSTANTIATE_TEST_SUITE_P(worker_threads, odd_service_test, testing::ValuesIn(ODD_SERVICES));

TEST(worker_threads, a_small_picture_is_not_handed_to_the_threads) {
    simulated_host host(64, 48, 64, 48, 10,
                        [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.offer_service([](host::MULTI_THREAD_FUNC, void*, void*) -> host::BOOL {
        ++service_calls;
        return 1;
    });
    service_calls = 0;
    host.init();
    host.update();
    host.run(4);
    EXPECT_EQ(service_calls, 0);
}

#if defined(__i386__) || defined(__x86_64__)
// Each vector set this processor runs, as the plug-in's own choice: the
// kernels are chosen once in a process, so each plays in a process of its own.
std::vector<nr::kernel_set> vector_kernel_sets() {
    std::vector<nr::kernel_set> sets;
    for (const nr::kernel_set& set : kernel_sets())
        if (set.level != nr::simd_level::scalar) sets.push_back(set);
    return sets;
}

// Where the session's work runs in the hostile state: on the editor's worker
// threads, or on the editor's own thread, which calls the plug-in (and
// finishes what the workers leave, or does it all when there are none).
enum class hostile_thread { workers, editors_own };

void PrintTo(hostile_thread t, std::ostream* os) {
    *os << (t == hostile_thread::workers ? "the worker threads" : "the editor's own thread");
}

using sse_state_case = std::tuple<nr::kernel_set, hostile_thread>;

std::string sse_state_case_name(const testing::TestParamInfo<sse_state_case>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == hostile_thread::workers ? "_worker_threads"
                                                               : "_editors_own_thread");
}

uint32_t sse_control_word() {
    uint32_t csr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}

void set_sse_control_word(uint32_t csr) { __asm__ volatile("ldmxcsr %0" : : "m"(csr)); }

class sse_state_test : public testing::TestWithParam<sse_state_case> {};

TEST_P(sse_state_test, the_work_runs_in_the_default_sse_state_and_gives_the_thread_its_own_back) {
    // The kernels were chosen in this process before, and are another set.
    constexpr int OTHER_KERNELS = 77;
    const auto [set, where] = GetParam();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        nr::cap_kernels(set.level);
        if (nr::active_kernels().level != set.level) _exit(OTHER_KERNELS);
        const threaded_case& c = THREADED_CASES[1];
        const std::vector<picture> expected = play_session_alone(c);
        // Rounding toward zero, denormals flushed and read as zero, and a
        // trap on every inexact result: any division the kernels made in
        // this state would kill the editor or round the other way.
        constexpr uint32_t hostile_csr = 0xEFC0;
        std::vector<picture> out;
        if (where == hostile_thread::workers) {
            worker_pool pool(3, hostile_csr);
            out = play_session(c, [&](simulated_host& host) { host.offer_worker_threads(pool); });
            EXPECT_GT(pool.runs(), 0);
            EXPECT_EQ(pool.csr_changed(), 0);
        } else {
            // No worker threads: the editor's thread does all the work.
            const uint32_t own = sse_control_word();
            set_sse_control_word(hostile_csr);
            out = play_session_alone(c);
            const uint32_t after = sse_control_word();
            set_sse_control_word(own);
            EXPECT_EQ(after, hostile_csr) << "the editor's thread was given another control word";
        }
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(differing_result_pixels(out[i], expected[i], c), 0u)
                << "frame " << SESSION_FRAMES[i];
        std::fflush(nullptr);
        _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == OTHER_KERNELS)
        VELMORA_CANNOT_RUN("this process runs other kernels already: run this test alone");
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the session was killed by signal " << WTERMSIG(status) << " ("
                      << strsignal(WTERMSIG(status)) << ")";
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the session's checks failed (above)";
}

INSTANTIATE_TEST_SUITE_P(worker_threads, sse_state_test,
                         testing::Combine(testing::ValuesIn(vector_kernel_sets()),
                                          testing::Values(hostile_thread::workers,
                                                          hostile_thread::editors_own)),
                         sse_state_case_name);
#endif

}  // namespace
}  // namespace test
