// Speed of the plug-in's processing callback in forward play, next to the
// memory floor: the time a plain loop needs to read the pictures one call
// averages and write one picture. Also the temporal and spatial kernels on
// their own, per instruction set. The callback runs on one thread, and on
// the editor's worker threads: a pool of 2, 4, ... threads up to the
// machine's cores, offered through the worker-thread service.
//
// Run: cmake --build --preset native --target bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/host_adapter.h"
#include "nr/kernels.h"
#include "nr/spatial_prefilter.h"
#include "spatial_reference.h"
#include "worker_pool.h"

namespace {

using host::PIXEL_YC;
using clock_type = std::chrono::steady_clock;

// A picture that has been written once, so that its pages are really there.
std::vector<PIXEL_YC> noisy_picture(int w, int h, unsigned seed) {
    std::vector<PIXEL_YC> p(size_t(w) * h);
    std::minstd_rand r(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int level = 400 + (x * 3000) / w + (y * 500) / h;
            p[size_t(y) * w + x] = {short(level + int(r() % 241) - 120), short(int(r() % 121) - 60),
                                    short(int(r() % 121) - 60)};
        }
    return p;
}

// The pool behind the worker-thread service (a plain function) while one
// benchmark runs.
test::worker_pool* offered_pool = nullptr;

// The least an editor needs: a clip (a few distinct noisy pictures served in
// turn), an endless selection, no keyframes, the two pictures of a call, and
// the worker-thread service when there is a pool of threads for it.
class minimal_host {
public:
    minimal_host(int w, int h, const int track[6], const int check[4], test::worker_pool* pool)
        : w_(w), h_(h) {
        offered_pool = pool;
        if (pool != nullptr)
            exfunc_.exec_multi_thread_func = [](host::MULTI_THREAD_FUNC f, void* p1,
                                                void* p2) -> host::BOOL {
                offered_pool->run(f, p1, p2);
                return host::TRUE;
            };
        for (int i = 0; i < CLIP_PICTURES; ++i) clip_[i] = noisy_picture(w, h, unsigned(i + 1));
        edit_ = clip_[0];  // read by the first call only: later ones find it in the ring
        temp_.assign(size_t(w) * h, PIXEL_YC{});
        std::memcpy(track_, track, sizeof track_);
        std::memcpy(check_, check, sizeof check_);
        exfunc_.get_select_frame = [](void*, int* s, int* e) -> host::BOOL {
            *s = 0;
            *e = INT_MAX / 2;
            return host::TRUE;
        };
        exfunc_.get_frame_status = [](void*, int, host::FRAME_STATUS* fs) -> host::BOOL {
            *fs = {};
            return host::TRUE;
        };
        exfunc_.set_ycp_filtering_cache_size = [](void*, int, int, int, int) -> host::BOOL {
            return host::TRUE;
        };
        exfunc_.get_ycp_filtering_cache = [](void*, void* editp, int n) -> void* {
            return static_cast<minimal_host*>(editp)->clip_[n % CLIP_PICTURES].data();
        };
        filter_ = *GetFilterTable();
        filter_.track = track_;
        filter_.check = check_;
        filter_.exfunc = &exfunc_;
        filter_.func_init(&filter_);
        filter_.func_update(&filter_, 0);
    }
    ~minimal_host() {
        filter_.func_exit(&filter_);
        offered_pool = nullptr;
    }

    void process(int frame) {
        host::FILTER_PROC_INFO fpip{};
        fpip.ycp_edit = edit_.data();
        fpip.ycp_temp = temp_.data();
        fpip.w = fpip.max_w = fpip.org_w = w_;
        fpip.h = fpip.max_h = fpip.org_h = h_;
        fpip.frame = frame;
        fpip.frame_n = INT_MAX / 2 + 1;
        fpip.editp = this;
        filter_.func_proc(&filter_, &fpip);
        benchmark::DoNotOptimize(fpip.ycp_edit);
    }

private:
    static constexpr int CLIP_PICTURES = 3;
    int w_, h_;
    std::vector<PIXEL_YC> clip_[CLIP_PICTURES];
    std::vector<PIXEL_YC> edit_, temp_;
    int track_[6];
    int check_[4];
    host::EXFUNC exfunc_{};
    host::FILTER filter_{};
};

// The memory floor: reads `inputs` pictures of `bytes` bytes each and writes
// one, combining them with the cheapest operation there is; with a pool,
// each of its threads takes an equal band of the pictures.
class memory_floor {
public:
    memory_floor(int inputs, size_t bytes, test::worker_pool* pool)
        : words_(bytes / sizeof(word)), pool_(pool) {
        for (int i = 0; i < inputs; ++i) inputs_.emplace_back(words_, word{} + i);
        out_.assign(words_, word{});
    }

    void run() {
        if (pool_ == nullptr) {
            run_band(0, 1);
        } else {
            pool_->run([](int id, int num, void* self,
                          void*) { static_cast<memory_floor*>(self)->run_band(id, num); },
                       this, nullptr);
        }
        benchmark::DoNotOptimize(out_.data());
    }

private:
    void run_band(int band, int bands) {
        const size_t n = inputs_.size();
        const word* in[16];
        for (size_t i = 0; i < n; ++i) in[i] = inputs_[i].data();
        word* out = out_.data();
        const size_t end = words_ * size_t(band + 1) / size_t(bands);
        for (size_t k = words_ * size_t(band) / size_t(bands); k < end; ++k) {
            word v = in[0][k];
            for (size_t i = 1; i < n; ++i) v |= in[i][k];
            out[k] = v;
        }
    }

    typedef long long word __attribute__((vector_size(16)));
    size_t words_;
    test::worker_pool* pool_;
    std::vector<std::vector<word>> inputs_;
    std::vector<word> out_;
};

struct configuration {
    const char* name;
    int track[6];
    int check[4];
};

const configuration CONFIGURATIONS[] = {
    {"defaults", {2, 50, 20, 20, 0, 50}, {0, 0, 0, 0}},
    {"neighbours4_5x5", {4, 50, 20, 20, 3, 50}, {0, 0, 0, 0}},
    {"neighbours4_weighted_5x5", {4, 50, 20, 20, 3, 50}, {0, 0, 0, 1}},
    {"luma_only", {2, 50, 20, 20, 0, 50}, {1, 0, 0, 0}},
};

// Forward play: frame f's call pre-filters f + N only. Each iteration times
// one call and, apart, one pass of the floor over 1 + 2N pictures. With
// `threads` above 0, the editor offers that many worker threads, and the
// floor runs on them too.
void func_proc_forward(benchmark::State& state, const configuration& c, int w, int h, int threads) {
    std::unique_ptr<test::worker_pool> pool;
    if (threads > 0) pool = std::make_unique<test::worker_pool>(threads);
    minimal_host editor(w, h, c.track, c.check, pool.get());
    memory_floor floor(1 + 2 * c.track[0], size_t(w) * h * sizeof(PIXEL_YC), pool.get());
    int frame = 0;
    for (; frame < 12; ++frame) editor.process(frame);  // fill the ring
    floor.run();

    double call_seconds = 0, floor_seconds = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        editor.process(frame++);
        const auto t1 = clock_type::now();
        floor.run();
        const auto t2 = clock_type::now();
        const double call = std::chrono::duration<double>(t1 - t0).count();
        call_seconds += call;
        floor_seconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(call);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = 1000 * floor_seconds / n;
    state.counters["x_floor"] = call_seconds / floor_seconds;
    state.counters["fps"] = n / call_seconds;
}

// The temporal pass alone with six neighbours, per kernel set.
void temporal_kernel(benchmark::State& state, nr::kernel_set set, int w, int h) {
    std::vector<std::vector<PIXEL_YC>> pictures;
    for (int i = 0; i < 7; ++i) pictures.push_back(noisy_picture(w, h, unsigned(i + 10)));
    std::vector<nr::pixel_yc> out(size_t(w) * h);
    const nr::pixel_yc* neighbours[6];
    for (int i = 0; i < 6; ++i)
        neighbours[i] = reinterpret_cast<const nr::pixel_yc*>(pictures[i + 1].data());
    nr::temporal_pass pass;
    pass.current = reinterpret_cast<const nr::pixel_yc*>(pictures[0].data());
    pass.neighbours = neighbours;
    pass.neighbour_count = 6;
    pass.out = out.data();
    pass.w = pass.stride = pass.out_stride = w;
    pass.h = h;
    pass.luma_threshold = pass.chroma_threshold = 100;
    for (auto _ : state) {
        set.temporal(pass);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 8 * int64_t(w) * h * 6);
}

// One spatial pass over a whole picture, per kernel set.
void spatial_kernel(benchmark::State& state, nr::kernel_set set, int mode, int w, int h) {
    const std::vector<PIXEL_YC> src = noisy_picture(w, h, 20);
    std::vector<nr::pixel_yc> out(size_t(w) * h);
    nr::nr_settings s;
    test::set_spatial_mode(s, mode);
    s.spatial_threshold = 251;  // the default base threshold, 250
    s.neighbour_weight = 25;    // the default degree, 50
    s.centre_weight = (101 - s.neighbour_weight) * 2;
    s.process_chroma = true;
    const nr::spatial_pass pass = nr::spatial_pass_for(
        reinterpret_cast<const nr::pixel_yc*>(src.data()), out.data(), {w, h, w, h}, s);
    for (auto _ : state) {
        set.spatial(pass);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct {
        int w, h;
    } sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        const std::string dims = std::to_string(size.w) + "x" + std::to_string(size.h);
        for (const configuration& c : CONFIGURATIONS)
            benchmark::RegisterBenchmark(("func_proc/" + dims + "/" + c.name).c_str(),
                                         func_proc_forward, c, size.w, size.h, 0)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
    }
    // On the editor's worker threads: the defaults and the heaviest setting.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    std::vector<int> pools;
    for (int threads = 2; threads < cores; threads *= 2) pools.push_back(threads);
    if (cores > 1) pools.push_back(cores);
    for (const auto& size : sizes) {
        const std::string dims = std::to_string(size.w) + "x" + std::to_string(size.h);
        for (const configuration& c : {CONFIGURATIONS[0], CONFIGURATIONS[2]})
            for (int threads : pools)
                benchmark::RegisterBenchmark(
                    ("func_proc/" + dims + "/" + c.name + "/threads:" + std::to_string(threads))
                        .c_str(),
                    func_proc_forward, c, size.w, size.h, threads)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0);
    }
    int set_count = 0;
    const nr::kernel_set* sets = nr::runnable_kernel_sets(set_count);
    for (int i = 0; i < set_count; ++i)
        benchmark::RegisterBenchmark(
            (std::string("temporal_pass/1920x1080/6_neighbours/") + sets[i].name).c_str(),
            temporal_kernel, sets[i], 1920, 1080)
            ->Unit(benchmark::kMillisecond);
    for (int mode : {1, 2, 3, 6})
        for (int i = 0; i < set_count; ++i)
            benchmark::RegisterBenchmark(
                ("spatial_pass/1920x1080/mode_" + std::to_string(mode) + "/" + sets[i].name)
                    .c_str(),
                spatial_kernel, sets[i], mode, 1920, 1080)
                ->Unit(benchmark::kMillisecond);
    benchmark::AddCustomContext("kernels", nr::active_kernels().name);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
