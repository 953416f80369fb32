// The noise estimate against noise of known strength: Gaussian noise added
// with a fixed seed to the first frames of real camera clips (whose own
// texture, motion and compression must not count as noise), and to flat
// pictures at a depth above 8 bits and near the ends of the code range.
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

}  // namespace
