// The noise estimate against noise of known strength: Gaussian noise added
// with a fixed seed to the first frames of real camera clips (whose own
// texture, motion and compression must not count as noise), to flat
// pictures at a depth above 8 bits and near the ends of the code range, and
// to pictures clipped, repeated or smoothed as cameras and encoders leave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cannot_run.h"
#include "cli/input/y4m_reader.h"
#include "cli/presets/noise_estimate.h"
#include "noisy_frames.h"

namespace {

using namespace cli;
using namespace test;

noise_estimate estimate(const std::vector<std::vector<uint8_t>>& frames, const frame_format& f) {
    std::vector<const uint8_t*> p;
    for (const auto& frame : frames) p.push_back(frame.data());
    return estimate_noise(p, f);
}

struct clip_case {
    const char* name;
    const char* clip;
    // A camera clip scaled down by averaging has little noise of its own
    // left; a small one is taken as it is.
    const char* filter;
};

class noise_on_clips : public testing::TestWithParam<clip_case> {};

// Within 15 % of the noise added, in every plane, from sigma 1 to 20.
TEST_P(noise_on_clips, is_found_within_15_percent) {
    frame_format f;
    const auto clean = first_frames(GetParam().clip, GetParam().filter, f);
    if (clean.size() != size_t(NOISE_ESTIMATE_FRAMES))
        VELMORA_CANNOT_RUN("ffmpeg or the clip " << GetParam().clip << " is missing");
    gaussian g(20261215);
    for (double sigma : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& frame : clean) frames.push_back(noisy(frame, f, sigma, g));
        const noise_estimate e = estimate(frames, f);
        EXPECT_EQ(e.frames, NOISE_ESTIMATE_FRAMES);
        ASSERT_EQ(e.planes, 3);
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR(e.sigma[size_t(p)], sigma, 0.15 * sigma)
                << "sigma " << sigma << ", plane " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(clips, noise_on_clips,
                         testing::Values(clip_case{"handheld_camera", "cockatoo.mp4",
                                                   "scale=iw/2:ih/2:flags=area"},
                                         clip_case{"still_camera", "tree.avi", "null"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 10-bit picture: the estimate is in 8-bit codes. Where its left half is
// so near black that the noise is clipped at code 0, the blocks that touch
// code 0 are left out rather than taken for less noise. One frame alone
// still gives an estimate (no motion). A still picture whose every block is
// detailed shows its noise only in the difference between frames, which
// alone must give the noise, not what the lower of two figures would be.
struct flat_case {
    const char* name;
    int left_level;  // 10-bit code of the picture's left half; the rest is 512
    int frames;
    int detail;  // every sample off its level by up to this many codes, the same in each frame
};

class noise_on_flat_pictures : public testing::TestWithParam<flat_case> {};

TEST_P(noise_on_flat_pictures, is_found_in_8_bit_codes) {
    const frame_format f = parse_y4m_header("YUV4MPEG2 W256 H128 C420p10");
    std::vector<uint8_t> flat(f.frame_bytes());
    const size_t luma = size_t(f.width) * size_t(f.height);
    std::mt19937_64 detail(3);
    for (size_t i = 0; i < flat.size() / 2; ++i) {
        const int x = int(i < luma ? i % size_t(f.width) : (i - luma) % size_t(f.chroma_width()));
        const int half = i < luma ? f.width / 2 : f.chroma_width() / 2;
        const int off = int(detail() % uint64_t(2 * GetParam().detail + 1)) - GetParam().detail;
        const int level = (x < half ? GetParam().left_level : 512) + off;
        flat[2 * i] = uint8_t(level);
        flat[2 * i + 1] = uint8_t(level >> 8);
    }
    gaussian g(7);
    const double sigma = 6;
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < GetParam().frames; ++n) frames.push_back(noisy(flat, f, sigma, g));
    const noise_estimate e = estimate(frames, f);
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(e.sigma[size_t(p)], sigma, 0.1 * sigma) << p;
    // What is left of the blocks' squared differences once the noise's share
    // is taken off with the estimated sigma: an error of 1 % in it leaves a
    // seventh of sigma, forgetting the share would leave 1.4 sigma.
    EXPECT_LT(e.motion, 0.25 * sigma);
}

INSTANTIATE_TEST_SUITE_P(levels, noise_on_flat_pictures,
                         testing::Values(flat_case{"mid_grey", 512, 5, 0},
                                         flat_case{"half_clipped_at_black", 24, 5, 0},
                                         flat_case{"one_frame", 512, 1, 0},
                                         flat_case{"still_and_detailed", 512, 5, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Footage as cameras and encoders leave it: the picture clipped flat at a
// code other than the ends of the range (a sensor that saturates at 253,
// limited range's white at 235 and black at 16), or frames and blocks that
// repeat the frame before (frame-rate conversion, a camera that doubles its
// first frame, blocks an encoder skipped). The flat and the repeated parts
// show no noise and must not be read as noise-free. An 8-bit picture, its left
// half at `left` before the noise (the rest at 128), clipped to [low, high]
// after it.
struct footage_case {
    const char* name;
    int left, low, high;
    std::vector<int> order;  // the frames shown, by the noisy frame each repeats
    bool left_copied;        // the left half of each frame the frame before's
};

class noise_on_footage : public testing::TestWithParam<footage_case> {};

TEST_P(noise_on_footage, is_found_where_the_picture_shows_it) {
    const footage_case& c = GetParam();
    const frame_format f = parse_y4m_header("YUV4MPEG2 W256 H128 C420jpeg");
    std::vector<uint8_t> picture(f.frame_bytes(), 128);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width / 2; ++x)
            picture[size_t(y) * size_t(f.width) + size_t(x)] = uint8_t(c.left);
    gaussian g(11);
    const double sigma = 5;
    std::vector<std::vector<uint8_t>> filmed;
    for (int n = 0; n < NOISE_ESTIMATE_FRAMES; ++n) {
        std::vector<uint8_t> frame = noisy(picture, f, sigma, g);
        for (size_t i = 0; i < f.luma_bytes(); ++i)
            frame[i] = uint8_t(std::clamp(int(frame[i]), c.low, c.high));
        filmed.push_back(frame);
    }
    std::vector<std::vector<uint8_t>> frames;
    for (int n : c.order) {
        frames.push_back(filmed[size_t(n)]);
        if (c.left_copied && frames.size() > 1)
            for (int y = 0; y < f.height; ++y)
                std::copy_n(frames[frames.size() - 2].begin() + y * f.width, f.width / 2,
                            frames.back().begin() + y * f.width);
    }
    EXPECT_NEAR(estimate(frames, f).sigma[0], sigma, 0.1 * sigma);
}

INSTANTIATE_TEST_SUITE_P(
    kinds, noise_on_footage,
    testing::Values(footage_case{"clipped_at_253", 255, 0, 253, {0, 1, 2, 3, 4}, false},
                    footage_case{"limited_range_white", 250, 16, 235, {0, 1, 2, 3, 4}, false},
                    footage_case{"limited_range_black", 5, 16, 235, {0, 1, 2, 3, 4}, false},
                    footage_case{"every_frame_doubled", 128, 0, 255, {0, 0, 1, 1, 2}, false},
                    footage_case{"first_frame_repeated", 128, 0, 255, {0, 0, 1, 2, 3}, false},
                    footage_case{"half_of_each_frame_copied", 128, 0, 255, {0, 1, 2, 3, 4}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Noise an encoder has smoothed: each sample the sum of four white draws (its
// own and its right, lower and lower right neighbours'), halved, so of the
// same deviation. The residual from sample to sample sees a third of it; it
// must be read at the scale where it shows. An encoder also predicts each
// frame from the one before and codes part of what changed, so much of a
// frame's noise is the frame before's: with `kept` of it carried over (the
// rest drawn anew, of the deviation that keeps sigma), the difference from
// sample to sample reads sqrt(1 - kept) of it (0.71 at a half), which the
// lower of the figures would take; the difference of the 2 x 2 sums, where
// smoothed noise shows more of itself, must be read too.
struct smoothed_case {
    const char* name;
    double kept;
};

class noise_smoothed : public testing::TestWithParam<smoothed_case> {};

TEST_P(noise_smoothed, is_read_at_the_scale_where_it_shows) {
    const frame_format f = parse_y4m_header("YUV4MPEG2 W320 H240 C420jpeg");
    gaussian g(5);
    const double sigma = 6, kept = GetParam().kept;
    const size_t row = size_t(f.width) + 1;
    std::vector<double> noise(size_t(f.width) * size_t(f.height));
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < NOISE_ESTIMATE_FRAMES; ++n) {
        std::vector<double> white(row * size_t(f.height + 1));
        for (double& w : white) w = g.next();
        std::vector<uint8_t> frame(f.frame_bytes(), 128);
        for (size_t y = 0; y < size_t(f.height); ++y)
            for (size_t x = 0; x < size_t(f.width); ++x) {
                const double fresh = (white[y * row + x] + white[y * row + x + 1] +
                                      white[(y + 1) * row + x] + white[(y + 1) * row + x + 1]) /
                                     2;
                double& s = noise[y * size_t(f.width) + x];
                s = n == 0 ? fresh : kept * s + std::sqrt(1 - kept * kept) * fresh;
                frame[y * size_t(f.width) + x] = uint8_t(std::lround(128 + sigma * s));
            }
        frames.push_back(frame);
    }
    EXPECT_NEAR(estimate(frames, f).sigma[0], sigma, 0.15 * sigma);
}

INSTANTIATE_TEST_SUITE_P(kinds, noise_smoothed,
                         testing::Values(smoothed_case{"drawn_anew", 0},
                                         smoothed_case{"half_the_frame_befores", 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
