// The estimated error of a setting, on a real camera clip with Gaussian noise
// of known sigma added, at 8 and 10 bits: the picture left as it is has
// exactly the noise's variance as its error, which the estimate must find;
// a setting that filters must come out below it; and the estimate is the
// same for any number of threads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cannot_run.h"
#include "cli/risk_estimate.h"
#include "cli/y4m_format.h"
#include "noisy_frames.h"
#include "nr/settings.h"

namespace {

using namespace cli;
using namespace test;

constexpr double SIGMA = 6;

struct depth_case {
    const char* name;
    const char* header;  // the fixture's format: 192 x 108, 4:2:0
};

class risk_on_noise : public testing::TestWithParam<depth_case> {};

// The frames at the case's depth: each 8-bit code scaled up to it.
std::vector<std::vector<uint8_t>> at_depth(const std::vector<std::vector<uint8_t>>& frames,
                                           const y4m_format& f) {
    if (f.depth == 8) return frames;
    std::vector<std::vector<uint8_t>> wide;
    for (const std::vector<uint8_t>& frame : frames) {
        std::vector<uint8_t> w(2 * frame.size());
        for (size_t i = 0; i < frame.size(); ++i) {
            const int v = frame[i] << (f.depth - 8);
            w[2 * i] = uint8_t(v);
            w[2 * i + 1] = uint8_t(v >> 8);
        }
        wide.push_back(std::move(w));
    }
    return wide;
}

double risk(const std::vector<std::vector<uint8_t>>& frames, const y4m_format& f,
            const std::array<int, nr::TRACK_COUNT>& track, int threads) {
    std::vector<const uint8_t*> p;
    for (const auto& frame : frames) p.push_back(frame.data());
    pipeline_settings s;
    const std::array<int, nr::CHECK_COUNT> none{};
    s.filter = nr::derive_settings(track, none);
    s.threads = threads;
    return risk_trial(p, f).estimated_risk(s, SIGMA);
}

TEST_P(risk_on_noise, finds_the_noise_left_and_ranks_filtering_first) {
    y4m_format eight;
    const auto clean = first_frames("cockatoo.mp4", "scale=192:108:flags=area", eight, RISK_FRAMES);
    if (clean.size() != size_t(RISK_FRAMES))
        VELMORA_CANNOT_RUN("ffmpeg or the clip cockatoo.mp4 is missing");
    const y4m_format f = parse_y4m_header(GetParam().header);
    gaussian g(20261215);
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& frame : at_depth(clean, f)) frames.push_back(noisy(frame, f, SIGMA, g));

    // No neighbours and a threshold of 0 give the input back.
    const double untouched = risk(frames, f, {0, 0, 20, 20, 0, 50}, 1);
    // Its true error is the noise's variance, less a little where the noise
    // was clipped at the ends of the code range.
    EXPECT_NEAR(untouched, SIGMA * SIGMA, 0.05 * SIGMA * SIGMA);
    const double filtered = risk(frames, f, {4, 70, 40, 40, 2, 50}, 1);
    EXPECT_LT(filtered, 0.5 * untouched);
    EXPECT_GT(filtered, 0);
    EXPECT_EQ(risk(frames, f, {4, 70, 40, 40, 2, 50}, 8), filtered);
}

INSTANTIATE_TEST_SUITE_P(depths, risk_on_noise,
                         testing::Values(depth_case{"eight_bits", "YUV4MPEG2 W192 H108 C420"},
                                         depth_case{"ten_bits", "YUV4MPEG2 W192 H108 C420p10"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
