// Sample values to the editor's scale and back, at every depth.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/sample_conversion.h"

namespace {

using namespace cli;

struct anchor_case {
    int depth;
    int black, white;      // luma codes of 0 and 4096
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

TEST(sample_conversion, eight_bits_use_the_editors_formulas) {
    // A few values worked by hand from the editor's integer formulas.
    EXPECT_EQ(luma_from_code(0, 8), -299);
    EXPECT_EQ(luma_from_code(255, 8), 4470);
    EXPECT_EQ(luma_from_code(100, 8), 1571);  // (100 * 1197) >> 6 = 1870
    EXPECT_EQ(chroma_from_code(0, 8), -2340);  // -599004 >> 8 rounds down
    EXPECT_EQ(code_from_luma(1571, 8), 100);
    EXPECT_EQ(code_from_chroma(-2340, 8), 0);
}

// Depths up to 12 bits: every code of both channels comes back exactly.
TEST(sample_conversion, every_code_survives_the_round_trip_up_to_12_bits) {
    for (int depth : {8, 9, 10, 12}) {
        const sample_conversion conv(depth);
        for (int code = 0; code <= conv.max_code(); ++code) {
            ASSERT_EQ(conv.luma_code(conv.luma(unsigned(code))), code) << depth << " bits";
            ASSERT_EQ(conv.chroma_code(conv.chroma(unsigned(code))), code) << depth << " bits";
        }
    }
}

// 14 and 16 bits are finer than the editor's scale: a code comes back within
// half a step of the scale.
TEST(sample_conversion, finer_depths_come_back_within_half_a_step) {
    for (int depth : {14, 16}) {
        const sample_conversion conv(depth);
        const int k = 1 << (depth - 8);
        const int luma_slack = (219 * k / 4096 + 2) / 2, chroma_slack = (112 * k / 2048 + 2) / 2;
        for (int code = 0; code <= conv.max_code(); ++code) {
            ASSERT_LE(std::abs(conv.luma_code(conv.luma(unsigned(code))) - code), luma_slack);
            ASSERT_LE(std::abs(conv.chroma_code(conv.chroma(unsigned(code))) - code), chroma_slack);
        }
    }
}

TEST(sample_conversion, tables_match_the_formulas_and_clamp_codes_past_the_depth) {
    const sample_conversion conv(10);
    for (int v = -32768; v <= 32767; v += 7) {
        ASSERT_EQ(conv.luma_code(int16_t(v)), code_from_luma(v, 10));
        ASSERT_EQ(conv.chroma_code(int16_t(v)), code_from_chroma(v, 10));
    }
    EXPECT_EQ(conv.luma(5000), conv.luma(1023));  // a 10-bit word with stray high bits
}

}  // namespace
