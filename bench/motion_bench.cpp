// The cost of --motion's parts at 1080p for one pair of frames, with each
// kernel set the processor runs: the luma pyramid of a frame, the search
// from a frame to one neighbour (every level, both steps), the neighbour
// moved onto the frame (the blend of the windows), and a single block sum.
// A frame with N neighbours pays the pyramid once, and the search and the
// move N times; set beside the filter's own time (func_proc_bench) this is
// what --motion adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli/motion/compensation.h"
#include "cli/motion/motion_kernels.h"
#include "cli/motion/motion_search.h"

namespace {

using namespace cli;

constexpr int W = 1920, H = 1080;

// A smooth scene with grain: its content moved by (dx, dy), with noise of
// a few codes drawn anew for each picture, so that the vectors found vary
// from cell to cell as they do on camera footage.
std::vector<nr::pixel_yc> scene(int dx, int dy, unsigned seed) {
    std::vector<nr::pixel_yc> p(size_t(W) * H);
    std::minstd_rand r(seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int u = x - dx, v = y - dy;
            const int smooth = 128 + int(60 * ((u * 7 + v * 3) % 97 - 48) / 48) / 2 +
                               ((u / 16 + v / 16) % 2) * 40 - 20;
            const int grain = int(r() % 11) - 5;
            const int16_t luma = int16_t(std::clamp(smooth + grain, 0, 255) * 16);
            p[size_t(y) * W + size_t(x)] = {luma, int16_t(luma / 4 - 512), int16_t(256 - luma / 8)};
        }
    return p;
}

struct pair_of_frames {
    pair_of_frames() : layout(W, H), current(scene(0, 0, 1)), neighbour(scene(5, -3, 2)) {
        pyramid_current.resize(layout.bytes);
        pyramid_neighbour.resize(layout.bytes);
        build_pyramid(current.data(), W, layout, pyramid_current.data());
        build_pyramid(neighbour.data(), W, layout, pyramid_neighbour.data());
        field.reset(layout);
        search_motion(layout, pyramid_current.data(), pyramid_neighbour.data(), field, sad_plain);
    }
    pyramid_layout layout;
    std::vector<nr::pixel_yc> current, neighbour;
    std::vector<uint8_t> pyramid_current, pyramid_neighbour;
    motion_field field;
};

const pair_of_frames& frames() {
    static const pair_of_frames f;
    return f;
}

// The kernel set named by the benchmark's argument, or a skip.
const motion_kernel_set* set_of(benchmark::State& state) {
    static const std::vector<motion_kernel_set> sets = runnable_motion_kernels();
    for (const motion_kernel_set& s : sets)
        if (int(s.level) == state.range(0)) {
            state.SetLabel(std::string(s.name));
            return &s;
        }
    state.SkipWithError("the processor lacks this instruction set");
    return nullptr;
}

void pyramid(benchmark::State& state) {
    const pair_of_frames& f = frames();
    std::vector<uint8_t> out(f.layout.bytes);
    for (auto _ : state) {
        build_pyramid(f.current.data(), W, f.layout, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(pyramid)->Unit(benchmark::kMillisecond);

void search(benchmark::State& state) {
    const motion_kernel_set* set = set_of(state);
    if (set == nullptr) return;
    const pair_of_frames& f = frames();
    motion_field field;
    field.reset(f.layout);
    for (auto _ : state) {
        search_motion(f.layout, f.pyramid_current.data(), f.pyramid_neighbour.data(), field,
                      set->sad);
        benchmark::DoNotOptimize(field.cells());
    }
}
BENCHMARK(search)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void compensate(benchmark::State& state) {
    const motion_kernel_set* set = set_of(state);
    if (set == nullptr) return;
    const pair_of_frames& f = frames();
    std::vector<nr::pixel_yc> out(size_t(W) * H);
    for (auto _ : state) {
        compensate_rows(f.neighbour.data(), W, H, W, f.field.cells(), 0, H, out.data(), W,
                        set->blend);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(compensate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void block_sum(benchmark::State& state) {
    const motion_kernel_set* set = set_of(state);
    if (set == nullptr) return;
    const pair_of_frames& f = frames();
    const pyramid_level& l = f.layout.level[0];
    const uint8_t* a = f.pyramid_current.data() + l.origin + 100 * l.stride + 100;
    const uint8_t* b = f.pyramid_neighbour.data() + l.origin + 103 * l.stride + 95;
    for (auto _ : state) benchmark::DoNotOptimize(set->sad(a, b, l.stride));
}
BENCHMARK(block_sum)->DenseRange(0, 2);

}  // namespace
