// The plug-in never writes outside its pictures and buffers, whatever size
// or shape the editor's pictures have, and never reads a frame it was not given.
#include <gtest/gtest.h>

#include "clip_model.h"
#include "nr/settings.h"

namespace test {
namespace {

std::string cache_call(int n) { return "cache " + std::to_string(n); }

bool asked_for(const simulated_host& host, int n) {
    for (const auto& c : host.calls)
        if (c == cache_call(n)) return true;
    return false;
}

TEST(adapter_safety, a_full_hd_picture_is_filtered_inside_its_buffers) {
    // 1920 x 1080 is far more than a fixed buffer of 498,800 pixels holds.
    simulated_host host(1920, 1080, 1920, 1088, 5, [](int n, int x, int y) {
        return PIXEL_YC{short(1000 + ((x * 7 + y * 3 + n * 11) % 41)), short((x + n) % 9 - 4),
                        short(y % 5)};
    });
    host.init();
    host.update();
    const picture out = host.run(2);
    EXPECT_EQ(differing_pixels(out, model_average(host, 2, {3, 4, 1, 0})), 0u);
    host.exit();
}

TEST(adapter_safety, a_frame_the_editor_cannot_give_is_left_out_and_asked_for_again) {
    simulated_host host(5, 4, 7, 5, 10, [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.track[1] = 100;
    host.unavailable = {6};
    host.init();
    host.update();
    EXPECT_EQ(differing_pixels(host.run(5), model_average(host, 5, {7, 4, 3})), 0u);
    EXPECT_TRUE(asked_for(host, 6));

    host.unavailable.clear();
    EXPECT_EQ(differing_pixels(host.run(5), model_average(host, 5, {6, 7, 4, 3})), 0u);
    EXPECT_TRUE(asked_for(host, 6));  // its slot was left empty
    EXPECT_FALSE(asked_for(host, 7));
}

TEST(adapter_safety, a_new_picture_shape_empties_the_ring) {
    simulated_host host(6, 4, 8, 6, 10, [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.track[1] = 100;
    host.init();
    host.update();
    host.run(5);

    struct {
        int w, h, max_w;
    } shapes[] = {{5, 4, 8}, {5, 3, 8}, {5, 3, 7}};
    for (const auto& shape : shapes) {
        // The editor's pictures of the new shape: same pixels, new stride.
        simulated_host reshaped(shape.w, shape.h, shape.max_w, 6, 10,
                                [](int n, int x, int y) { return noisy_pixel(n, x, y); });
        reshaped.track[1] = 100;
        const picture out = reshaped.run(5);
        EXPECT_TRUE(asked_for(reshaped, 4) && asked_for(reshaped, 7)) << shape.w << "x" << shape.h;
        EXPECT_EQ(differing_pixels(out, model_average(reshaped, 5, {6, 7, 4, 3})), 0u);
    }
}

TEST(adapter_safety, buffers_grow_when_a_larger_picture_arrives) {
    for (int size : {8, 64, 16, 300}) {
        simulated_host host(size, size, size + 3, size + 2, 8,
                            [](int n, int x, int y) { return noisy_pixel(n, x, y); });
        host.track[1] = 100;
        host.update();
        const picture out = host.run(3);
        EXPECT_EQ(differing_pixels(out, model_average(host, 3, {4, 5, 2, 1})), 0u) << size;
    }
}

// Pictures the plug-in cannot filter come back as they came, and the next
// ordinary picture is filtered again.
TEST(adapter_safety, a_picture_it_cannot_filter_is_handed_back_as_it_came) {
    struct shape_case {
        const char* what;
        int w, h, max_w, max_h, frame;
    };
    const shape_case cases[] = {
        // An image of 2^20 rows of 65536 pixels: no machine has room for ten
        // buffers of that, and the filter must find out before it reads any
        // of the little that is handed over.
        {"pictures too large for the memory", 65536, 1 << 20, 65536, 1 << 20, 2},
        {"no columns", 0, 2, 4, 2, 1},
        {"no rows", 4, 0, 4, 2, 1},
        {"wider than the stride", 5, 2, 4, 2, 1},
        {"more rows than the pictures", 4, 3, 4, 2, 1},
        {"a negative frame number", 4, 2, 4, 2, -1},
    };
    simulated_host host(4, 2, 4, 2, 5, [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.track[1] = 100;
    host.update();
    const picture given(8, PIXEL_YC{100, 1, 2}), scratch(8, FILLER);
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        picture edit = given, temp = scratch;
        host.fpip = {};
        host.fpip.ycp_edit = edit.data();
        host.fpip.ycp_temp = temp.data();
        host.fpip.w = c.w;
        host.fpip.h = c.h;
        host.fpip.max_w = c.max_w;
        host.fpip.max_h = c.max_h;
        host.fpip.frame = c.frame;
        host.fpip.frame_n = 5;
        EXPECT_EQ(host.filter.func_proc(&host.filter, &host.fpip), host::TRUE);
        EXPECT_EQ(host.fpip.ycp_edit, edit.data());
        EXPECT_EQ(edit, given);
        EXPECT_EQ(temp, scratch);
        EXPECT_EQ(differing_pixels(host.run(2), model_average(host, 2, {3, 4, 1, 0})), 0u);
    }
}

}  // namespace
}  // namespace test
