// Real footage with noise of known strength, for the tests of what is
// measured from noisy frames: the first frames of a clip, and Gaussian noise
// added to them from a fixed seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/frame/frame_format.h"
#include "cli/input/y4m_header.h"
#include "cli/input/y4m_reader.h"
#include "cli/presets/noise_estimate.h"

namespace test {

using cli::frame_format;
using cli::y4m_reader;

// Standard normal numbers from a fixed 64-bit generator (Box-Muller), the same
// on every platform.
class gaussian {
public:
    explicit gaussian(uint64_t seed) : rng_(seed) {}
    double next() {
        constexpr double TWO_PI = 6.283185307179586;
        const double u = (double(rng_() >> 11) + 0.5) / 9007199254740992.0;
        const double v = double(rng_() >> 11) / 9007199254740992.0;
        return std::sqrt(-2 * std::log(u)) * std::cos(TWO_PI * v);
    }

private:
    std::mt19937_64 rng_;
};

// Every sample plus sigma (in 8-bit codes) times a normal number, rounded and
// clamped to the depth's codes.
inline std::vector<uint8_t> noisy(const std::vector<uint8_t>& frame, const frame_format& f,
                                  double sigma, gaussian& g) {
    std::vector<uint8_t> out(frame);
    const bool wide = f.bytes_per_sample() == 2;
    const double unit = double(1 << (f.depth - 8));
    const long max_code = (1L << f.depth) - 1;
    const size_t samples = frame.size() / (wide ? 2 : 1);
    for (size_t i = 0; i < samples; ++i) {
        const long code = wide ? long(frame[2 * i] | frame[2 * i + 1] << 8) : long(frame[i]);
        const long v =
            std::clamp(std::lround(double(code) + sigma * unit * g.next()), 0L, max_code);
        if (wide) {
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        } else {
            out[i] = uint8_t(v);
        }
    }
    return out;
}

// The first frames of a clip, decoded by ffmpeg (scaled as `filter` says).
inline std::vector<std::vector<uint8_t>> first_frames(const std::string& clip,
                                                      const std::string& filter, frame_format& f,
                                                      int count = cli::NOISE_ESTIMATE_FRAMES) {
    const std::string command = "ffmpeg -v error -nostdin -i '" + std::string(VELMORA_CLIPS) + "/" +
                                clip + "' -an -vf '" + filter + "' -frames:v " +
                                std::to_string(count) +
                                " -pix_fmt yuv420p -f yuv4mpegpipe - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::vector<uint8_t>> frames;
    if (!pipe) return frames;
    try {
        y4m_reader reader(pipe.get(), clip);
        f = reader.format();
        for (const auto& frame : reader.read_ahead(count)) frames.push_back(frame);
    } catch (const std::exception&) {
        frames.clear();
    }
    return frames;
}

}  // namespace test
