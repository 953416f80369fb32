// The cost of finding cuts: the per-frame measure from a frame's samples
// (all the detector reads of a frame) at 1080p and 2160p, 8 and 10 bits,
// and the decision per frame. Set beside the filter's own time per frame
// (func_proc_bench) it is the share --detect-cuts adds to a run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cli/cuts/cut_detector.h"

namespace {

cli::frame_format format_of(int width, int height, int depth) {
    cli::frame_format f;
    f.width = width;
    f.height = height;
    f.layout = cli::chroma_layout::c420;
    f.depth = depth;
    return f;
}

std::vector<uint8_t> noisy_samples(const cli::frame_format& f) {
    std::vector<uint8_t> samples(f.frame_bytes());
    std::minstd_rand r(7);
    for (uint8_t& s : samples) s = uint8_t(r());
    if (f.depth > 8)  // keep two-byte samples within the depth
        for (size_t i = 1; i < samples.size(); i += 2)
            samples[i] &= uint8_t((1 << (f.depth - 8)) - 1);
    return samples;
}

void measure_frame(benchmark::State& state) {
    const cli::frame_format f =
        format_of(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const std::vector<uint8_t> samples = noisy_samples(f);
    cli::shot_measure m;
    for (auto _ : state) {
        cli::measure_frame(samples.data(), f, m);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(measure_frame)
    ->ArgNames({"w", "h", "bits"})
    ->Args({1920, 1080, 8})
    ->Args({1920, 1080, 10})
    ->Args({3840, 2160, 8})
    ->Unit(benchmark::kMicrosecond);

void decide_cut(benchmark::State& state) {
    const cli::frame_format f = format_of(1920, 1080, 8);
    cli::shot_measure a, b;
    cli::measure_frame(noisy_samples(f).data(), f, a);
    std::vector<uint8_t> other = noisy_samples(f);
    for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t(other[i] ^ (i * 31));
    cli::measure_frame(other.data(), f, b);
    cli::cut_detector detector;
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(detector.add(++frame % 50 < 25 ? a : b));
}
BENCHMARK(decide_cut)->Unit(benchmark::kMicrosecond);

}  // namespace
