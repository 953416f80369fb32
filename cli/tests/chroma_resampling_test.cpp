// Chroma to one sample per pixel and back: replication, and the rounded mean
// of the pixels that exist under each sample.
#include <gtest/gtest.h>

#include <vector>

#include "case_name.h"
#include "cli/frame/frame_conversion.h"
#include "cli/frame/frame_format.h"
#include "cli/input/y4m_header.h"

namespace {

using namespace cli;

frame_format format_of(const char* header) { return parse_y4m_header(header); }

TEST(chroma_resampling, each_sample_is_given_to_the_pixels_it_covers) {
    // 5 x 3 pixels at 4:2:0: chroma is 3 x 2; the last column and row of
    // samples cover one column and one row of pixels only.
    const frame_format f = format_of("YUV4MPEG2 W5 H3 C420jpeg");
    const sample_conversion conv(8);
    std::vector<uint8_t> s(f.frame_bytes(), 128);
    const uint8_t cb[6] = {10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 6; ++i) s[15 + i] = cb[i];
    std::vector<nr::pixel_yc> p(15);
    samples_to_picture(s.data(), f, conv, p.data());
    const int expected_cb_index[3][5] = {{0, 0, 1, 1, 2}, {0, 0, 1, 1, 2}, {3, 3, 4, 4, 5}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(p[y * 5 + x].cb, conv.chroma(cb[expected_cb_index[y][x]])) << x << "," << y;
            EXPECT_EQ(p[y * 5 + x].cr, 0);
        }
}

struct mean_case {
    const char* header;
    std::vector<int> cb;           // host-scale cb of each pixel, row by row
    std::vector<double> expected;  // host-scale mean under each chroma sample
};

void PrintTo(const mean_case& c, std::ostream* os) { *os << c.header; }

class chroma_mean : public testing::TestWithParam<mean_case> {};

// At 16 bits one step of the editor's chroma scale is 14 codes, so the codes
// written show the mean itself, halves included, not a mean first rounded to
// the scale.
TEST_P(chroma_mean, is_the_mean_of_the_pixels_that_exist) {
    const mean_case& c = GetParam();
    const frame_format f = format_of(c.header);
    const sample_conversion conv(16);
    std::vector<nr::pixel_yc> p(size_t(f.width) * f.height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = {1000, int16_t(c.cb[i]), 0};
    std::vector<uint8_t> s(f.frame_bytes());
    picture_rows_to_samples(p.data(), 0, f.height, f, conv, s.data());
    ASSERT_EQ(size_t(f.chroma_width() * f.chroma_height()), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const size_t at = f.luma_bytes() + 2 * i;
        EXPECT_EQ(s[at] | s[at + 1] << 8, int(32768 + 14 * c.expected[i])) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(layouts, chroma_mean,
                         testing::Values(
                             // 4:2:0, 3 x 3: a whole 2x2 block, a 1x2 column, a 2x1 row, a corner.
                             mean_case{"YUV4MPEG2 W3 H3 C420p16",
                                       {100, 101, -7, 102, 103, -8, -5, -6, 900},
                                       {101.5, -7.5, -5.5, 900}},
                             // 4:2:2, 3 x 1: a pair and a single pixel.
                             mean_case{"YUV4MPEG2 W3 H1 C422p16", {5, 6, -300}, {5.5, -300}},
                             // 4:4:4: each pixel its own sample.
                             mean_case{"YUV4MPEG2 W2 H1 C444p16", {-2000, 2000}, {-2000, 2000}}),
                         test::named_by([](const mean_case& c) { return c.header; }));

TEST(chroma_resampling, rows_written_in_bands_give_the_same_frame) {
    const frame_format f = format_of("YUV4MPEG2 W7 H9 C420p10");
    const sample_conversion conv(10);
    std::vector<nr::pixel_yc> p(63);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = {int16_t(37 * i % 4096), int16_t(int(91 * i % 4096) - 2048), int16_t(-int(i) * 13)};
    std::vector<uint8_t> whole(f.frame_bytes()), banded(f.frame_bytes());
    picture_rows_to_samples(p.data(), 0, 9, f, conv, whole.data());
    picture_rows_to_samples(p.data(), 0, 4, f, conv, banded.data());
    picture_rows_to_samples(p.data() + 4 * 7, 4, 8, f, conv, banded.data());
    picture_rows_to_samples(p.data() + 8 * 7, 8, 9, f, conv, banded.data());
    EXPECT_EQ(whole, banded);
}

TEST(chroma_resampling, mono_frames_carry_luma_only) {
    const frame_format f = format_of("YUV4MPEG2 W2 H2 Cmono");
    const sample_conversion conv(8);
    const std::vector<uint8_t> s = {16, 235, 100, 0};
    ASSERT_EQ(f.frame_bytes(), 4u);
    std::vector<nr::pixel_yc> p(4);
    samples_to_picture(s.data(), f, conv, p.data());
    EXPECT_EQ(p[1].y, 4096);
    EXPECT_EQ(p[2].cb, 0);
    EXPECT_EQ(p[3].cr, 0);
    std::vector<uint8_t> back(4);
    picture_rows_to_samples(p.data(), 0, 2, f, conv, back.data());
    EXPECT_EQ(back, s);
}

}  // namespace
