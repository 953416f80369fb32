// The spatial pre-filter through the plug-in's controls: the sliders and
// check boxes choose the mode, and every frame in the ring, fetched from the
// editor or handed in as the current one, is pre-filtered the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "clip_model.h"

namespace test {
namespace {

// Noisy areas of two brightness levels in a diagonal pattern, so that the
// windows accept some neighbours and reject others.
PIXEL_YC patterned_pixel(int n, int x, int y) {
    return noisy_pixel(n, x, y, (x + y + n) % 5 < 2 ? 1000 : 1400, 150);
}

struct mode_case {
    int window;     // "2D_Mode" (track[4])
    int weighted;   // "2DNR度有効" (check[3])
    int luma_only;  // "色は処理しない" (check[0])
    int mode;       // spatial mode the plug-in must use
};

std::string describe(const mode_case& c) {
    return "2D_Mode " + std::to_string(c.window) + (c.weighted ? " weighted" : "") +
           (c.luma_only ? " luma only" : "");
}
void PrintTo(const mode_case& c, std::ostream* os) { *os << describe(c); }

class spatial_mode_choice : public testing::TestWithParam<mode_case> {};

TEST_P(spatial_mode_choice, filters_the_current_frame_with_that_mode_and_no_other) {
    const mode_case& c = GetParam();
    simulated_host host(9, 7, 11, 8, 3, patterned_pixel);
    host.track[0] = 0;    // no neighbours: the result is the pre-filtered frame
    host.track[1] = 30;   // base threshold 150
    host.track[5] = 100;  // weighted modes: neighbour weight 50, centre weight 102
    host.track[4] = c.window;
    host.check[3] = c.weighted;
    host.check[0] = c.luma_only;
    host.init();
    host.update();
    const picture out = host.run(1);

    nr::nr_settings s;
    s.spatial_threshold = 151;
    s.neighbour_weight = 50;
    s.centre_weight = 102;
    s.process_chroma = c.luma_only == 0;
    for (int mode = 0; mode <= 6; ++mode) {
        const picture expected = prefiltered_clip(host, mode, s)[1];
        if (mode == c.mode)
            EXPECT_EQ(differing_image_pixels(host, out, expected), 0u) << "mode " << mode;
        else
            EXPECT_NE(differing_image_pixels(host, out, expected), 0u) << "mode " << mode;
    }
    host.exit();
}

INSTANTIATE_TEST_SUITE_P(controls, spatial_mode_choice,
                         testing::Values(mode_case{0, 0, 0, 0}, mode_case{1, 0, 0, 1},
                                         mode_case{2, 0, 0, 2}, mode_case{3, 0, 0, 3},
                                         mode_case{0, 1, 0, 0}, mode_case{1, 1, 0, 4},
                                         mode_case{2, 1, 0, 5}, mode_case{3, 1, 0, 6},
                                         mode_case{2, 0, 1, 2}, mode_case{3, 1, 1, 6}),
                         test::named_by(describe));

class spatial_in_the_ring : public testing::TestWithParam<mode_case> {};

// Frame 5 comes from the editor's picture, 3, 4, 6 and 7 from its cache;
// then frame 6, already in the ring from the first call, is the current one
// and 8 is fetched. Every result must be the average of frames pre-filtered
// alike.
TEST_P(spatial_in_the_ring, fetched_frames_are_prefiltered_like_the_current_one) {
    const mode_case& c = GetParam();
    simulated_host host(9, 7, 11, 8, 12, patterned_pixel);
    host.track[1] = 30;
    host.track[2] = host.track[3] = 60;  // temporal thresholds 89
    host.track[5] = 70;
    host.track[4] = c.window;
    host.check[3] = c.weighted;
    host.check[0] = c.luma_only;
    host.init();
    host.update();
    const std::vector<picture> ring_frames =
        prefiltered_clip(host, c.mode, literal_settings(host.track, host.check));

    const picture first = host.run(5);
    EXPECT_EQ(
        differing_image_pixels(host, first, model_average(host, ring_frames, 5, {6, 7, 4, 3})), 0u);
    const picture second = host.run(6);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"select", "cache_size 11 8 10 0", "cache 8"}));
    EXPECT_EQ(
        differing_image_pixels(host, second, model_average(host, ring_frames, 6, {7, 8, 5, 4})),
        0u);
    // Against the clip taken unfiltered the results must differ, or the
    // comparison above would show nothing.
    EXPECT_NE(differing_image_pixels(host, second, model_average(host, 6, {7, 8, 5, 4})), 0u);
    host.exit();
}

INSTANTIATE_TEST_SUITE_P(controls, spatial_in_the_ring,
                         testing::Values(mode_case{1, 0, 0, 1}, mode_case{2, 0, 0, 2},
                                         mode_case{3, 0, 1, 3}, mode_case{1, 1, 0, 4},
                                         mode_case{2, 1, 1, 5}, mode_case{3, 1, 0, 6}),
                         test::named_by(describe));

}  // namespace
}  // namespace test
