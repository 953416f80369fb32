// The keyframe check box: which frames the editor is asked about, in which
// order, and which neighbours then reach the average.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "clip_model.h"

namespace test {
namespace {

std::vector<int> status_queries(const simulated_host& host) {
    std::vector<int> frames;
    for (const std::string& call : host.calls)
        if (call.rfind("status ", 0) == 0) frames.push_back(std::stoi(call.substr(7)));
    return frames;
}

struct keyframe_case {
    const char* what;
    int frame_count, frame, neighbours;
    std::set<int> keyframes;
    std::vector<int> asked;   // frames the editor is asked about, in order
    std::vector<int> summed;  // frames that reach the average
    int select_start = 0;
    int select_end = -1;  // -1: the last frame
};

void PrintTo(const keyframe_case& c, std::ostream* os) { *os << c.what; }

class keyframe_rule_test : public testing::TestWithParam<keyframe_case> {};

TEST_P(keyframe_rule_test, asks_in_order_and_keeps_the_stretch_between_keyframes) {
    const keyframe_case& c = GetParam();
    simulated_host host(4, 3, 6, 4, c.frame_count,
                        [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.track[0] = c.neighbours;
    host.track[1] = 100;  // wide thresholds: most values are accepted
    host.check[1] = 1;
    host.keyframes = c.keyframes;
    host.select_start = c.select_start;
    if (c.select_end >= 0) host.select_end = c.select_end;
    host.init();
    host.update();
    const picture out = host.run(c.frame);
    EXPECT_EQ(status_queries(host), c.asked);
    // Every keyframe query comes after the last frame fetch.
    size_t last_fetch = 0, first_status = host.calls.size();
    for (size_t i = 0; i < host.calls.size(); ++i) {
        if (host.calls[i].rfind("cache ", 0) == 0) last_fetch = i;
        if (host.calls[i].rfind("status ", 0) == 0) first_status = std::min(first_status, i);
    }
    EXPECT_LT(last_fetch, first_status);
    EXPECT_EQ(differing_pixels(out, model_average(host, c.frame, c.summed)), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    keyframes, keyframe_rule_test,
    testing::Values(
        keyframe_case{"keyframes at 0 and 4", 10, 3, 3, {0, 4}, {3, 2, 4, 1, 0}, {2, 1, 0}},
        keyframe_case{"current frame a keyframe", 10, 4, 2, {4}, {4, 5, 6}, {5, 6}},
        keyframe_case{"keyframe right after", 10, 4, 2, {4, 5}, {4, 5}, {}},
        keyframe_case{"keyframe two after", 10, 4, 2, {4, 6}, {4, 5, 6}, {5}},
        keyframe_case{"no neighbours", 10, 3, 0, {0, 4}, {3}, {}},
        keyframe_case{"no keyframes", 10, 5, 2, {}, {5, 4, 6, 3, 7}, {6, 7, 4, 3}},
        keyframe_case{"near the clip's start", 6, 1, 3, {}, {1, 0, 2, 3, 4}, {2, 3, 4, 0}},
        keyframe_case{"near the clip's end", 6, 4, 3, {}, {4, 3, 5, 2, 1}, {5, 3, 2, 1}},
        keyframe_case{"cleared frames still use up places", 20, 10, 4, {12},
                      {10, 9, 11, 8, 12, 7, 6}, {11, 9, 8}},
        keyframe_case{"the whole clip is asked about, not the selection", 12, 5, 3, {3},
                      {5, 4, 6, 3, 7, 8}, {6, 7, 8, 4, 3}, 3, 9}),
    test::named_by([](const auto& c) { return c.what; }));
// clang-format on

// The check box, set after a first call with no func_update in between: it
// takes effect at once, and any value but 0 counts as checked.
TEST(keyframe_rule, the_check_box_is_read_on_every_frame) {
    struct box_case {
        int box;
        std::vector<int> asked, summed;
    };
    const box_case cases[] = {
        {0, {}, {6, 7, 4, 3}},  // unchecked: averages across the keyframe
        {1, {5, 4, 6, 3}, {4, 3}},
        {-1, {5, 4, 6, 3}, {4, 3}},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE("check box " + std::to_string(c.box));
        simulated_host host(4, 3, 6, 4, 10,
                            [](int n, int x, int y) { return noisy_pixel(n, x, y); });
        host.track[1] = 100;
        host.keyframes = {6};
        host.init();
        host.update();
        host.run(5);
        host.check[1] = c.box;
        const picture out = host.run(5);
        EXPECT_EQ(status_queries(host), c.asked);
        EXPECT_EQ(differing_pixels(out, model_average(host, 5, c.summed)), 0u);
    }
}

}  // namespace
}  // namespace test
