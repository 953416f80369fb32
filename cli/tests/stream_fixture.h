// Streams for the tool's tests: written to files, run through the pipeline,
// and the frames that come out collected.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/frame/frame_format.h"
#include "cli/input/y4m_header.h"
#include "cli/input/y4m_reader.h"
#include "cli/pipeline/pipeline.h"

namespace cli_test {

using samples = std::vector<uint8_t>;

// A path in the scratch directory that no other test process uses at once
// (ctest runs the tests as processes side by side); the file goes when the
// process ends.
inline std::string scratch_path(const std::string& name) {
    static struct scratch_files {
        std::vector<std::string> paths;
        ~scratch_files() {
            for (const std::string& p : paths) std::remove(p.c_str());
        }
    } files;
    const std::string path =
        testing::TempDir() + "velmora_" + std::to_string(getpid()) + "_" + name;
    files.paths.push_back(path);
    return path;
}

// A file in the test's scratch directory holding `header`, then each frame
// behind a "FRAME" line, then `tail` (for streams cut short).
inline std::string write_stream(const std::string& name, const std::string& header,
                                const std::vector<samples>& frames, const std::string& tail = "") {
    const std::string path = scratch_path(name);
    std::ofstream out(path, std::ios::binary);
    out << header << '\n';
    for (const samples& f : frames) {
        out << "FRAME\n";
        out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    out << tail;
    return path;
}

// Puts sample i of a frame of format f (bytes, or little-endian words).
inline void put(samples& s, size_t i, unsigned code, const cli::frame_format& f) {
    if (f.bytes_per_sample() == 1) {
        s[i] = uint8_t(code);
    } else {
        s[2 * i] = uint8_t(code);
        s[2 * i + 1] = uint8_t(code >> 8);
    }
}

// A frame of random codes over the depth's whole range.
inline samples random_frame(const cli::frame_format& f, std::mt19937& rng) {
    samples s(f.frame_bytes());
    const size_t count = f.frame_bytes() / size_t(f.bytes_per_sample());
    for (size_t i = 0; i < count; ++i) put(s, i, unsigned(rng()) & ((1u << f.depth) - 1), f);
    return s;
}

// A frame of a smooth picture with noise that changes from frame to frame:
// `noise` codes (at 8 bits; scaled up with the depth) either way, so that
// the filter's thresholds take some neighbour values and leave others.
inline samples noisy_frame(const cli::frame_format& f, int n, int noise) {
    std::mt19937 rng(unsigned(n) * 7919u + 17u);
    const int k = 1 << (f.depth - 8);
    samples s(f.frame_bytes());
    auto sample = [&](int base) {
        const int v = (base + int(rng() % unsigned(2 * noise + 1)) - noise) * k;
        return unsigned(std::clamp(v, 0, (1 << f.depth) - 1));
    };
    size_t i = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) put(s, i++, sample(40 + 3 * x + 2 * y + (n % 3)), f);
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < f.chroma_height(); ++y)
            for (int x = 0; x < f.chroma_width(); ++x)
                put(s, i++, sample(plane == 0 ? 100 + 2 * x : 150 - 3 * y), f);
    return s;
}

// Collects every filtered frame.
class collected_frames final : public cli::frame_sink {
public:
    void output_frame(int n, const uint8_t* s) override {
        EXPECT_EQ(n, int(frames.size())) << "frames must come out in order";
        frames.emplace_back(s, s + bytes);
    }
    size_t bytes = 0;
    std::vector<samples> frames;
};

// Runs the stream at `path` through the pipeline.
struct filtered {
    cli::pipeline_result result;
    std::vector<samples> frames;
};
inline filtered filter_stream(const std::string& path, const cli::pipeline_settings& s,
                              cli::pipeline_memory* memory = nullptr) {
    cli::y4m_reader reader(path);
    collected_frames sink;
    sink.bytes = reader.format().frame_bytes();
    cli::progress_meter quiet(false);
    filtered out;
    out.result = cli::run_pipeline(reader, s, sink, quiet, memory);
    out.frames = std::move(sink.frames);
    return out;
}

}  // namespace cli_test
