// The estimated error of a setting, on a real camera clip with Gaussian noise
// of known sigma added, at 8 and 10 bits. The estimate is the error at the
// noise of the frames it filters, sigma * sqrt(1 + RISK_ALPHA^2): the picture
// left as it is has exactly that noise's variance as its error; a setting
// that filters has the error it has on other frames with that noise, measured
// here against the clean picture, and the settings come out in the order of
// their true errors; and the estimate is the same for any number of threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cannot_run.h"
#include "cli/frame/frame_format.h"
#include "cli/frame/sample_conversion.h"
#include "cli/input/y4m_header.h"
#include "cli/presets/risk_estimate.h"
#include "noisy_frames.h"
#include "nr/settings.h"
#include "stream_fixture.h"

namespace {

using namespace cli;
using namespace test;

constexpr double SIGMA = 6;

struct depth_case {
    const char* name;
    const char* header;  // the fixture's format: 192 x 108, 4:2:0
};

// The frames at the case's depth: each 8-bit code scaled up to it.
std::vector<std::vector<uint8_t>> at_depth(const std::vector<std::vector<uint8_t>>& frames,
                                           const frame_format& f) {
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

std::vector<std::vector<uint8_t>> with_noise(const std::vector<std::vector<uint8_t>>& clean,
                                             const frame_format& f, double sigma, uint64_t seed) {
    gaussian g(seed);
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& frame : clean) frames.push_back(noisy(frame, f, sigma, g));
    return frames;
}

pipeline_settings settings_of(const std::array<int, nr::TRACK_COUNT>& track, int threads) {
    pipeline_settings s;
    const std::array<int, nr::CHECK_COUNT> none{};
    s.filter = nr::derive_settings(track, none);
    s.threads = threads;
    return s;
}

double risk(const std::vector<std::vector<uint8_t>>& frames, const frame_format& f,
            const std::array<int, nr::TRACK_COUNT>& track, int threads) {
    std::vector<const uint8_t*> p;
    for (const auto& frame : frames) p.push_back(frame.data());
    return risk_trial(p, f).estimated_risk(settings_of(track, threads), SIGMA);
}

// The mean squared error of the luma `track` leaves on the middle frames the
// estimate scores, against the clean frames, in 8-bit codes squared.
double true_error(const std::vector<std::vector<uint8_t>>& noisy_frames,
                  const std::vector<std::vector<uint8_t>>& clean, const frame_format& f,
                  const std::array<int, nr::TRACK_COUNT>& track) {
    const std::string path =
        cli_test::write_stream("risk_true_error.y4m", y4m_header_line(f), noisy_frames);
    const cli_test::filtered out = cli_test::filter_stream(path, settings_of(track, 1));
    const bool wide = f.bytes_per_sample() == 2;
    const size_t luma = size_t(f.width) * size_t(f.height);
    const size_t first = size_t(RISK_FRAMES - RISK_SCORED_FRAMES) / 2;
    double sum = 0;
    for (size_t n = first; n < first + RISK_SCORED_FRAMES; ++n)
        for (size_t i = 0; i < luma; ++i) {
            const auto code = [&](const std::vector<uint8_t>& s) {
                return wide ? double(s[2 * i] | s[2 * i + 1] << 8) : double(s[i]);
            };
            const double d = code(out.frames[n]) - code(clean[n]);
            sum += d * d;
        }
    const double unit = double(1 << (f.depth - 8));
    return sum / (double(luma) * RISK_SCORED_FRAMES) / (unit * unit);
}

// The clip's first frames, clean, at 8 bits.
class risk_on_clip : public testing::Test {
protected:
    void SetUp() override {
        clean8 = first_frames("cockatoo.mp4", "scale=192:108:flags=area", eight, RISK_FRAMES);
        if (clean8.size() != size_t(RISK_FRAMES))
            VELMORA_CANNOT_RUN("ffmpeg or the clip cockatoo.mp4 is missing");
    }
    frame_format eight;
    std::vector<std::vector<uint8_t>> clean8;
};

// The clip at the case's depth, clean and with noise of deviation SIGMA.
class risk_on_noise : public risk_on_clip, public testing::WithParamInterface<depth_case> {
protected:
    void SetUp() override {
        risk_on_clip::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        f = parse_y4m_header(GetParam().header);
        clean = at_depth(clean8, f);
        frames = with_noise(clean, f, SIGMA, 20261215);
    }
    frame_format f;
    std::vector<std::vector<uint8_t>> clean, frames;
};

TEST_P(risk_on_noise, is_the_error_at_the_noise_it_adds) {
    const double tried_sigma = SIGMA * std::sqrt(1 + RISK_ALPHA * RISK_ALPHA);

    // No neighbours and a threshold of 0 give the input back: its error is
    // the noise's variance (a little less where the noise was cut at the
    // ends of the code range), here to within the sampling error of the
    // noise added to 9 frames (0.4 % off).
    const double untouched = risk(frames, f, {0, 0, 20, 20, 0, 50}, 1);
    EXPECT_NEAR(untouched, tried_sigma * tried_sigma, 0.02 * tried_sigma * tried_sigma);

    // Settings that filter (no window, 3x3, 5x5): each estimate is the true
    // error of the setting on other frames with the noise the estimate is
    // for, to within the sampling error (up to 2.6 % off), and they rank as
    // the true errors do.
    const std::array<int, nr::TRACK_COUNT> settings[] = {
        {2, 30, 100, 100, 0, 50}, {4, 70, 40, 40, 2, 50}, {4, 70, 100, 100, 3, 50}};
    const auto other_frames = with_noise(clean, f, tried_sigma, 7);
    double last_estimate = untouched, last_truth = 0;
    for (const auto& track : settings) {
        SCOPED_TRACE(testing::PrintToString(track));
        const double estimate = risk(frames, f, track, 1);
        const double truth = true_error(other_frames, clean, f, track);
        EXPECT_NEAR(estimate, truth, 0.05 * truth);
        if (last_truth > 0) {
            EXPECT_EQ(estimate < last_estimate, truth < last_truth)
                << "estimates " << last_estimate << " then " << estimate << ", true errors "
                << last_truth << " then " << truth;
        }
        last_estimate = estimate;
        last_truth = truth;
    }
}

TEST_P(risk_on_noise, is_the_same_for_any_threads) {
    EXPECT_EQ(risk(frames, f, {4, 70, 40, 40, 2, 50}, 8),
              risk(frames, f, {4, 70, 40, 40, 2, 50}, 1));
}

// The footage at 8 bits and the same values on the filter's scale at 16
// bits are filtered alike, so they must give the same estimate.
TEST_F(risk_on_clip, is_the_same_for_the_same_values_at_any_depth) {
    const auto frames8 = with_noise(clean8, eight, SIGMA, 20261215);
    const frame_format sixteen = parse_y4m_header("YUV4MPEG2 W192 H108 C420p16");
    const size_t luma = size_t(eight.width) * size_t(eight.height);
    std::vector<std::vector<uint8_t>> frames16;
    for (const auto& frame : frames8) {
        std::vector<uint8_t> wide(2 * frame.size());
        for (size_t i = 0; i < frame.size(); ++i) {
            const int v = i < luma ? code_from_luma(luma_from_code(frame[i], 8), 16)
                                   : code_from_chroma(chroma_from_code(frame[i], 8), 16);
            wide[2 * i] = uint8_t(v);
            wide[2 * i + 1] = uint8_t(v >> 8);
        }
        frames16.push_back(std::move(wide));
    }
    for (const auto& track : {std::array<int, nr::TRACK_COUNT>{4, 70, 40, 40, 2, 50},
                              std::array<int, nr::TRACK_COUNT>{2, 30, 100, 100, 0, 50}})
        EXPECT_EQ(risk(frames8, eight, track, 1), risk(frames16, sixteen, track, 1))
            << testing::PrintToString(track);
}

INSTANTIATE_TEST_SUITE_P(depths, risk_on_noise,
                         testing::Values(depth_case{"eight_bits", "YUV4MPEG2 W192 H108 C420"},
                                         depth_case{"ten_bits", "YUV4MPEG2 W192 H108 C420p10"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
