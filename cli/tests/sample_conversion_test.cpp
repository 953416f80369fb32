// Sample values to the editor's scale and back, at every depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/frame/frame_conversion.h"
#include "cli/frame/frame_format.h"
#include "cli/frame/sample_conversion.h"
#include "cli/input/y4m_header.h"

namespace {

using namespace cli;

struct anchor_case {
    int depth;
    int black, white;                            // luma codes of 0 and 4096
    int chroma_low, chroma_centre, chroma_high;  // codes of -2048, 0 and 2048
};

class sample_anchors : public testing::TestWithParam<anchor_case> {};

TEST_P(sample_anchors, video_range_meets_the_editor_scale) {
    const anchor_case& c = GetParam();
    EXPECT_EQ(luma_from_code(c.black, c.depth), 0);
    EXPECT_EQ(luma_from_code(c.white, c.depth), 4096);
    EXPECT_EQ(chroma_from_code(c.chroma_low, c.depth), -2048);
    EXPECT_EQ(chroma_from_code(c.chroma_centre, c.depth), 0);
    EXPECT_EQ(chroma_from_code(c.chroma_high, c.depth), 2048);
    EXPECT_EQ(code_from_luma(0, c.depth), c.black);
    EXPECT_EQ(code_from_luma(4096, c.depth), c.white);
    EXPECT_EQ(code_from_chroma(-2048, c.depth), c.chroma_low);
    EXPECT_EQ(code_from_chroma(2048, c.depth), c.chroma_high);
    // Values far outside the scale (wrapped sums) come back clamped.
    const int max_code = (1 << c.depth) - 1;
    EXPECT_EQ(code_from_luma(-30000, c.depth), 0);
    EXPECT_EQ(code_from_luma(30000, c.depth), max_code);
    EXPECT_EQ(code_from_chroma(-30000, c.depth), 0);
    EXPECT_EQ(code_from_chroma(30000, c.depth), max_code);
}

INSTANTIATE_TEST_SUITE_P(depths, sample_anchors,
                         testing::Values(anchor_case{8, 16, 235, 16, 128, 240},
                                         anchor_case{10, 64, 940, 64, 512, 960},
                                         anchor_case{12, 256, 3760, 256, 2048, 3840},
                                         anchor_case{16, 4096, 60160, 4096, 32768, 61440}),
                         [](const auto& info) {
                             return "bits_" + std::to_string(info.param.depth);
                         });

// Deeper samples against the formulas written out once more, each rounded to
// the nearest, into the scale with halves up (floor of x + 1/2) and back to
// codes with halves to the even code, codes clamped to the depth: every code
// and every 16-bit value, through the functions and the tables. (8 bits are
// pinned in eight_bit_formulas_test.)
int rounded(long double x) { return int(std::floor(x + 0.5L)); }
int rounded_to_even(long double x) {
    const long double down = std::floor(x);
    if (x - down != 0.5L) return rounded(x);
    return int(down) % 2 == 0 ? int(down) : int(down) + 1;
}

class deeper_samples : public testing::TestWithParam<int> {};

TEST_P(deeper_samples, follow_the_rounded_formulas_both_ways) {
    const int depth = GetParam();
    const int k = 1 << (depth - 8), max_code = (1 << depth) - 1;
    const sample_conversion conv(depth);
    for (int code = 0; code <= max_code; ++code) {
        const int luma = rounded((code - 16 * k) * 4096.0L / (219 * k));
        const int chroma = rounded((code - 128 * k) * 2048.0L / (112 * k));
        ASSERT_EQ(luma_from_code(code, depth), luma) << "code " << code;
        ASSERT_EQ(chroma_from_code(code, depth), chroma) << "code " << code;
        ASSERT_EQ(conv.luma(unsigned(code)), luma) << "code " << code;
        ASSERT_EQ(conv.chroma(unsigned(code)), chroma) << "code " << code;
    }
    for (int v = -32768; v <= 32767; ++v) {
        const int luma_code =
            std::clamp(rounded_to_even(v * 219.0L * k / 4096) + 16 * k, 0, max_code);
        const int chroma_code =
            std::clamp(rounded_to_even(v * 112.0L * k / 2048) + 128 * k, 0, max_code);
        ASSERT_EQ(code_from_luma(v, depth), luma_code) << "luma " << v;
        ASSERT_EQ(code_from_chroma(v, depth), chroma_code) << "chroma " << v;
        ASSERT_EQ(conv.luma_code(int16_t(v)), luma_code) << "luma " << v;
        ASSERT_EQ(conv.chroma_code(int16_t(v)), chroma_code) << "chroma " << v;
    }
    // A word with stray bits above the depth reads as the largest code.
    EXPECT_EQ(conv.luma(unsigned(max_code) + 1000), conv.luma(unsigned(max_code)));
}

INSTANTIATE_TEST_SUITE_P(depths, deeper_samples, testing::Values(9, 10, 12, 14, 16),
                         [](const auto& info) { return "bits_" + std::to_string(info.param); });

// Every code back to itself through the editor's scale: exactly up to 12
// bits, where one code is at least one step of the scale; within half a step
// of the scale at 14 and 16 bits, which are finer than it.
struct round_trip_case {
    int depth;
    int luma_slack, chroma_slack;  // codes
};

class sample_round_trip : public testing::TestWithParam<round_trip_case> {};

TEST_P(sample_round_trip, gives_every_code_back) {
    const round_trip_case& c = GetParam();
    const sample_conversion conv(c.depth);
    for (int code = 0; code <= conv.max_code(); ++code) {
        ASSERT_LE(std::abs(conv.luma_code(conv.luma(unsigned(code))) - code), c.luma_slack)
            << "code " << code;
        ASSERT_LE(std::abs(conv.chroma_code(conv.chroma(unsigned(code))) - code), c.chroma_slack)
            << "code " << code;
    }
}

// Half a step of the scale, rounded up: (219k / 4096 + 2) / 2 codes of luma,
// (112k / 2048 + 2) / 2 of chroma.
INSTANTIATE_TEST_SUITE_P(depths, sample_round_trip,
                         testing::Values(round_trip_case{8, 0, 0}, round_trip_case{9, 0, 0},
                                         round_trip_case{10, 0, 0}, round_trip_case{12, 0, 0},
                                         round_trip_case{14, 2, 2}, round_trip_case{16, 7, 8}),
                         [](const auto& info) {
                             return "bits_" + std::to_string(info.param.depth);
                         });

// Filtered values fall anywhere between two codes. Written back, a field of
// them spread evenly over the editor's scale must come out with the mean of
// the exact codes they stand for (Y * 219k / 4096 + 16k, and the mean of the
// chroma values a sample covers times 112k / 2048, + 128k): a conversion that
// rounds down by a fraction of a code darkens every filtered picture, one that
// rounds a chroma mean twice tints it. Through the frame conversions as run
// (vector code for 8 bits where the processor has it), every depth and layout.
struct bias_case {
    int depth;
    const char* layout;  // the header's C tag without the depth
};

class conversion_bias : public testing::TestWithParam<bias_case> {};

TEST_P(conversion_bias, is_zero_over_an_even_field) {
    const bias_case& c = GetParam();
    const std::string tag =
        std::string(c.layout) + (c.depth == 8 ? "" : "p" + std::to_string(c.depth));
    const frame_format f = parse_y4m_header("YUV4MPEG2 W512 H512 C" + tag);
    const sample_conversion conv(c.depth);
    const bool wide = c.depth > 8;
    const long double k = 1 << (c.depth - 8);

    // Values drawn evenly from the scale by a fixed generator.
    uint32_t state = 12345;
    auto draw = [&](int lo, int hi) {
        state = state * 1664525u + 1013904223u;
        return int16_t(lo + int((uint64_t(state >> 8) * uint64_t(hi - lo + 1)) >> 24));
    };
    std::vector<nr::pixel_yc> p(size_t(f.width) * f.height);
    for (nr::pixel_yc& px : p) px = {draw(0, 4096), draw(-2048, 2048), draw(-2048, 2048)};
    std::vector<uint8_t> s(f.frame_bytes());
    picture_rows_to_samples(p.data(), 0, f.height, f, conv, s.data());
    auto code_at = [&](size_t i) { return wide ? int(s[2 * i] | s[2 * i + 1] << 8) : int(s[i]); };

    long double luma_error = 0;
    for (size_t i = 0; i < p.size(); ++i)
        luma_error += code_at(i) - (p[i].y * 219 * k / 4096 + 16 * k);
    EXPECT_NEAR(luma_error / p.size(), 0, 0.01) << "luma";

    const int sx = f.chroma_step_x(), sy = f.chroma_step_y(), cw = f.chroma_width();
    const size_t chroma_samples = size_t(cw) * f.chroma_height();
    long double cb_error = 0, cr_error = 0;
    for (size_t i = 0; i < chroma_samples; ++i) {
        const int x0 = int(i % cw) * sx, y0 = int(i / cw) * sy;
        long double cb = 0, cr = 0;
        for (int dy = 0; dy < sy; ++dy)
            for (int dx = 0; dx < sx; ++dx) {
                const nr::pixel_yc& px = p[size_t(y0 + dy) * f.width + x0 + dx];
                cb += px.cb;
                cr += px.cr;
            }
        const long double n = sx * sy;
        const size_t at = p.size() + i;
        cb_error += code_at(at) - (cb / n * 112 * k / 2048 + 128 * k);
        cr_error += code_at(at + chroma_samples) - (cr / n * 112 * k / 2048 + 128 * k);
    }
    EXPECT_NEAR(cb_error / chroma_samples, 0, 0.01) << "cb";
    EXPECT_NEAR(cr_error / chroma_samples, 0, 0.01) << "cr";
}

std::vector<bias_case> bias_cases() {
    std::vector<bias_case> cases;
    for (int depth : {8, 9, 10, 12, 14, 16})
        for (const char* layout : {"444", "422", "420"}) cases.push_back({depth, layout});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(depths_and_layouts, conversion_bias, testing::ValuesIn(bias_cases()),
                         [](const auto& info) {
                             return "bits_" + std::to_string(info.param.depth) + "_" +
                                    info.param.layout;
                         });

}  // namespace
