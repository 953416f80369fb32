// The region of the frames read ahead that --preset auto tries its settings
// on: small pictures whole, large ones a middle region of every plane.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame/frame_format.h"
#include "cli/input/y4m_header.h"
#include "cli/presets/trial_region.h"

namespace {

using namespace cli;

// A sample that tells its frame, plane and place apart.
int mark(int frame, int plane, int x, int y, int depth) {
    // The sum weights frame, plane, column and row differently and is reduced modulo 2^depth so it
    // always fits a sample; e.g. frame 1, plane 0, x 2, y 1 at depth 8 gives (7 + 0 + 6 + 13) %
    // 256 = 26.
    return (frame * 7 + plane * 101 + x * 3 + y * 13) % (1 << depth);
}

// Lays frame n out as stored: the luma plane, then both chroma planes (none for mono), row by row
// with no padding, so `at` ends exactly at frame_bytes().
std::vector<uint8_t> marked_frame(const frame_format& f, int n) {
    std::vector<uint8_t> frame(f.frame_bytes());
    const int bytes = f.bytes_per_sample();
    size_t at = 0;
    const int planes = f.layout == chroma_layout::mono ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
        const int w = p == 0 ? f.width : f.chroma_width();
        const int h = p == 0 ? f.height : f.chroma_height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, at += size_t(bytes)) {
                const int v = mark(n, p, x, y, f.depth);
                frame[at] = uint8_t(v);
                // Two-byte samples are little-endian: low byte first, high byte second.
                if (bytes == 2) frame[at + 1] = uint8_t(v >> 8);
            }
    }
    return frame;
}

struct region_case {
    const char* name;
    const char* header;
};

class trial_regions : public testing::TestWithParam<region_case> {};

TEST_P(trial_regions, are_the_middle_of_every_plane) {
    const frame_format f = parse_y4m_header(GetParam().header);
    std::vector<std::vector<uint8_t>> frames{marked_frame(f, 0), marked_frame(f, 1)};
    // The region is given bare pointers; the vectors own the samples and must outlive it.
    const std::vector<const uint8_t*> pointers{frames[0].data(), frames[1].data()};
    const trial_region region(pointers, f);
    const frame_format& r = region.format();
    ASSERT_EQ(region.frames().size(), 2u);
    // When the whole luma plane fits TRIAL_SAMPLES, the region must be the picture itself and hand
    // back the very same pointers.
    if (size_t(f.width) * size_t(f.height) <= TRIAL_SAMPLES) {
        // Tried whole, without a copy.
        EXPECT_EQ(r.width, f.width);
        EXPECT_EQ(r.height, f.height);
        EXPECT_EQ(region.frames(), pointers);
        return;
    }
    EXPECT_LE(size_t(r.width) * size_t(r.height), TRIAL_SAMPLES);
    // Nearly all it may hold, of the picture's shape.
    EXPECT_GT(size_t(r.width) * size_t(r.height), TRIAL_SAMPLES * 9 / 10);
    EXPECT_NEAR(double(r.width) / r.height, double(f.width) / f.height, 0.02);
    // Whole chroma steps, so every chroma plane of the region maps onto whole chroma samples.
    EXPECT_EQ(r.width % f.chroma_step_x(), 0);
    EXPECT_EQ(r.height % f.chroma_step_y(), 0);
    EXPECT_EQ(r.layout, f.layout);
    EXPECT_EQ(r.depth, f.depth);
    // Half the spare width, rounded down to a chroma step; e.g. a region 900 wide in the 1001-wide
    // 4:2:2 case gives (1001 - 900) / 2 = 50, already even, so left is 50.
    const int left = (f.width - r.width) / 2 / f.chroma_step_x() * f.chroma_step_x();
    const int top = (f.height - r.height) / 2 / f.chroma_step_y() * f.chroma_step_y();
    const int bytes = f.bytes_per_sample();
    for (int n = 0; n < 2; ++n) {
        const uint8_t* s = region.frames()[size_t(n)];
        const int planes = f.layout == chroma_layout::mono ? 1 : 3;
        for (int p = 0; p < planes; ++p) {
            const int w = p == 0 ? r.width : r.chroma_width();
            const int h = p == 0 ? r.height : r.chroma_height();
            // Chroma offsets are the luma ones divided by the step, exact because left and top
            // were rounded to it.
            const int x0 = p == 0 ? left : left / f.chroma_step_x();
            const int y0 = p == 0 ? top : top / f.chroma_step_y();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x, s += bytes) {
                    const int v = bytes == 2 ? s[0] | s[1] << 8 : s[0];
                    ASSERT_EQ(v, mark(n, p, x0 + x, y0 + y, f.depth))
                        << "frame " << n << " plane " << p << " at " << x << "," << y;
                }
        }
        // The walk must end exactly at the region's frame_bytes(): the copied planes lie back to
        // back with nothing after them.
        EXPECT_EQ(s, region.frames()[size_t(n)] + r.frame_bytes());
    }
}

// Cases cover a picture small enough to be tried whole, a wide one, odd sizes with two-byte 4:2:2
// samples, a picture taller than wide, and a single mono plane.
INSTANTIATE_TEST_SUITE_P(
    cases, trial_regions,
    testing::Values(region_case{"small_whole", "YUV4MPEG2 W640 H480 C420"},
                    region_case{"hd_420", "YUV4MPEG2 W1280 H720 C420"},
                    region_case{"odd_sized_422_10_bit", "YUV4MPEG2 W1001 H777 C422p10"},
                    region_case{"tall_444_16_bit", "YUV4MPEG2 W500 H1500 C444p16"},
                    region_case{"mono", "YUV4MPEG2 W1920 H1080 Cmono"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
