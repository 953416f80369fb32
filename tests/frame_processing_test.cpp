// The temporal average through the plug-in's callbacks: which frames are
// fetched and summed, the arithmetic, and the hand-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "clip_model.h"

namespace test {
namespace {

// The call log the simulated host records for one run: a "select", then for each fetched frame a
// cache_size call with the stride and row count followed by its cache call. Frames appear in
// `frames`' order.
std::vector<std::string> fetches(const std::vector<int>& frames, int max_w = 7, int max_h = 5) {
    std::vector<std::string> calls{"select"};
    for (int n : frames) {
        calls.push_back("cache_size " + std::to_string(max_w) + " " + std::to_string(max_h) +
                        " 10 0");
        calls.push_back("cache " + std::to_string(n));
    }
    return calls;
}

struct neighbourhood_case {
    const char* what;
    // `neighbours` goes to the first slider, and `select_start`/`select_end` bound the editor's
    // selection.
    int frame_count, frame, neighbours, select_start, select_end;
    std::vector<int> fetched;  // in the order the host is asked
    std::vector<int> summed;
};

// Lets GoogleTest show the case's description in failure messages instead of its raw contents.
void PrintTo(const neighbourhood_case& c, std::ostream* os) { *os << c.what; }

class neighbourhood_test : public testing::TestWithParam<neighbourhood_case> {};

TEST_P(neighbourhood_test, fetches_and_sums_the_right_frames) {
    const neighbourhood_case& c = GetParam();
    simulated_host host(5, 4, 7, 5, c.frame_count,
                        [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.track[0] = c.neighbours;
    host.track[1] = 100;  // wide thresholds, so that most values are accepted
    // The chroma sliders are set too, so that neither channel's threshold is left at its default.
    host.track[2] = host.track[3] = 10;
    host.select_start = c.select_start;
    host.select_end = c.select_end;
    host.init();
    host.update();
    const picture out = host.run(c.frame);
    // The whole log of this run is compared, so an extra, missing or reordered fetch fails the
    // case.
    EXPECT_EQ(host.calls, fetches(c.fetched));
    EXPECT_EQ(differing_pixels(out, model_average(host, c.frame, c.summed)), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    temporal, neighbourhood_test,
    testing::Values(
        neighbourhood_case{"no neighbours", 10, 5, 0, 0, 9, {}, {}},
        neighbourhood_case{"two each side", 10, 5, 2, 0, 9, {4, 6, 3, 7}, {6, 7, 4, 3}},
        neighbourhood_case{"four each side, capped at seven frames", 20, 10, 4, 0, 19,
                           {9, 11, 8, 12, 7, 13, 6, 14}, {11, 12, 13, 14, 9, 8}},
        neighbourhood_case{"at the selection's start", 10, 3, 2, 3, 9, {4, 5}, {4, 5}},
        neighbourhood_case{"at the selection's end", 10, 6, 2, 0, 6, {5, 4}, {5, 4}},
        neighbourhood_case{"after the selection", 10, 8, 2, 0, 5, {7, 6}, {7, 6}},
        neighbourhood_case{"before the selection", 10, 2, 2, 5, 9, {3, 4}, {3, 4}},
        neighbourhood_case{"inside a narrow selection", 10, 5, 3, 3, 6, {4, 6, 3}, {6, 4, 3}},
        neighbourhood_case{"first frame of the clip", 10, 0, 3, 0, 9, {1, 2, 3}, {1, 2, 3}},
        neighbourhood_case{"cap with the backward side short", 20, 2, 4, 0, 19,
                           {1, 3, 0, 4, 5, 6}, {3, 4, 5, 6, 1, 0}}),
    test::named_by([](const auto& c) { return c.what; }));
// clang-format on

// The arithmetic on clips whose frames are one pixel value each (two image
// pixels and one of stride filler per picture).
struct arithmetic_case {
    const char* what;
    std::vector<PIXEL_YC> frames;
    // `neighbours` goes to the first slider, `threshold` to the second and `extended` to the third
    // check box.
    int neighbours, threshold, extended, frame;
    PIXEL_YC expected;
};

void PrintTo(const arithmetic_case& c, std::ostream* os) { *os << c.what; }

class temporal_arithmetic : public testing::TestWithParam<arithmetic_case> {};

TEST_P(temporal_arithmetic, gives_the_worked_out_pixel) {
    const arithmetic_case& c = GetParam();
    // Two image pixels and one of stride on a single row. Every pixel of frame n is `frames[n]`,
    // so each output pixel is one worked average.
    simulated_host host(2, 1, 3, 1, int(c.frames.size()),
                        [&c](int n, int, int) { return c.frames[n]; });
    host.track[0] = c.neighbours;
    host.track[1] = c.threshold;
    host.check[2] = c.extended;
    host.init();
    host.update();
    const picture out = host.run(c.frame);
    // The third pixel is the stride position, which the result must hold as FILLER.
    EXPECT_EQ(out, (picture{c.expected, c.expected, FILLER}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    cases, temporal_arithmetic,
    testing::Values(
        // 7 x 5000 = 35000 wraps to -30536; -30536 / 7 = -4362.
        arithmetic_case{"sums wrap at 16 bits before the division",
                        std::vector<PIXEL_YC>(9, PIXEL_YC{5000, 0, 0}), 4, 100, 1, 4,
                        {-4362, 0, 0}},
        // cb: -7 / 2 = -3; cr: -9 / 2 = -4.
        arithmetic_case{"negative sums truncate toward zero", {{0, -4, -5}, {0, -3, -4}}, 1, 50,
                        0, 0, {0, -3, -4}},
        // Luma close in both neighbours, cb far in both: y averages three
        // values, cb stays; cr is close in one neighbour only.
        arithmetic_case{"channels are accepted each on their own",
                        {{1000, 0, 0}, {1010, 0, 0}, {1020, 500, 10}, {1030, -500, 900}}, 1, 50,
                        0, 2, {(1010 + 1020 + 1030) / 3, 500, (0 + 10) / 2}}),
    test::named_by([](const auto& c) { return c.what; }));
// clang-format on

TEST(temporal_arithmetic, threshold_zero_accepts_no_neighbour) {
    // The noise is only ±3 around 1500, so the neighbours differ from the centre by at most 6, yet
    // none is taken.
    simulated_host host(5, 4, 7, 5, 10,
                        [](int n, int x, int y) { return noisy_pixel(n, x, y, 1500, 3); });
    // Acceptance is |centre − value| < threshold, so a threshold of 0 admits no difference at all,
    // not even 0.
    host.track[1] = 0;
    host.init();
    host.update();
    const picture out = host.run(5);
    EXPECT_EQ(differing_pixels(out, model_average(host, 5, {})), 0u);
    EXPECT_EQ(host.calls, fetches({4, 6, 3, 7}));  // still fetched, just never taken
}

TEST(temporal_arithmetic, luma_only_leaves_chroma_as_it_came) {
    simulated_host host(5, 4, 7, 5, 10, [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.track[1] = 100;
    // The first check box limits the average to luma, as the test's name says.
    host.check[0] = 1;
    host.init();
    host.update();
    const picture out = host.run(5);
    EXPECT_EQ(differing_pixels(out, model_average(host, 5, {6, 7, 4, 3})), 0u);
    for (int y = 0; y < host.h; ++y)
        for (int x = 0; x < host.w; ++x) {
            // Chroma is compared against the editor's frame 5 directly, apart from the model,
            // which drops chroma from the average when it is off.
            EXPECT_EQ(at(out, 7, x, y).cb, at(host.clip[5], 7, x, y).cb);
            EXPECT_EQ(at(out, 7, x, y).cr, at(host.clip[5], 7, x, y).cr);
        }
}

// Sixty frames with the default controls, under which each side has two neighbours (run(0) fetches
// 1 and 2).
class forward_play : public testing::Test {
protected:
    simulated_host host{5, 4, 7, 5, 60, [](int n, int x, int y) { return noisy_pixel(n, x, y); }};
    void SetUp() override {
        host.init();
        host.update();
    }
};

// The current frame stays in the ring, so run(1) already holds 0 and 2 and needs only 3. Each
// later step likewise needs only the frame two ahead.
TEST_F(forward_play, fetches_only_the_frame_that_enters_the_neighbourhood) {
    host.run(0);
    EXPECT_EQ(host.calls, fetches({1, 2}));
    host.run(1);
    EXPECT_EQ(host.calls, fetches({3}));
    host.run(2);
    EXPECT_EQ(host.calls, fetches({4}));
    const picture out = host.run(3);
    EXPECT_EQ(host.calls, fetches({5}));
    EXPECT_EQ(differing_pixels(out, model_average(host, 3, {4, 5, 2, 1})), 0u);
}

TEST_F(forward_play, a_seek_fetches_the_whole_new_neighbourhood) {
    for (int n = 0; n < 6; ++n) host.run(n);
    host.run(40);
    // A seek fetches the nearest frames first, backward before forward at each distance: 39, 41,
    // then 38, 42.
    EXPECT_EQ(host.calls, fetches({39, 41, 38, 42}));
    host.run(38);  // 36 and 37 are new, 38..40 cached
    EXPECT_EQ(host.calls, fetches({37, 36}));
}

// Frame 6 was a neighbour of frame 5 and is cached. The garbage picture handed in as frame 6 must
// therefore be ignored, and only 8 is new.
TEST_F(forward_play, a_cached_current_frame_is_not_read_from_the_editor) {
    host.run(5);  // places 3..7 in the ring
    const picture garbage(host.clip[6].size(), PIXEL_YC{-1234, 999, -999});
    const picture out = host.run(6, garbage);
    EXPECT_EQ(host.calls, fetches({8}));
    EXPECT_EQ(differing_pixels(out, model_average(host, 6, {7, 8, 5, 4})), 0u);
}

TEST_F(forward_play, the_same_frame_twice_gives_the_same_result_without_fetching) {
    const picture first = host.run(7);
    const picture second = host.run(7);
    // A run with everything cached still logs its "select", which is all `fetches({})` holds.
    EXPECT_EQ(host.calls, fetches({}));
    EXPECT_EQ(differing_pixels(first, second), 0u);
}

// A frame the editor could not give is left out, its slot holds nothing (not
// even the frame it held before), and it is asked for again when next needed.
TEST_F(forward_play, a_frame_the_editor_could_not_give_is_asked_for_again_and_then_used) {
    host.unavailable = {6};
    // Frame 6 is left out of the sum, and the result averages only 7, 4 and 3 with the centre.
    EXPECT_EQ(differing_pixels(host.run(5), model_average(host, 5, {7, 4, 3})), 0u);
    EXPECT_EQ(host.calls, fetches({4, 6, 3, 7}));
    host.unavailable.clear();
    EXPECT_EQ(differing_pixels(host.run(5), model_average(host, 5, {6, 7, 4, 3})), 0u);
    // On the retry only 6 is fetched; 3, 4 and 7 stayed in the ring.
    EXPECT_EQ(host.calls, fetches({6}));

    host.unavailable = {16};  // same slot as frame 6
    EXPECT_EQ(differing_pixels(host.run(15), model_average(host, 15, {17, 14, 13})), 0u);
    EXPECT_EQ(host.calls, fetches({14, 16, 13, 17}));
    // Run 15 overwrote the slots of 4, 3 and 7 with 14, 13 and 17, and emptied 6's slot when 16
    // failed. All four of frame 5's neighbours are therefore fetched again.
    EXPECT_EQ(differing_pixels(host.run(5), model_average(host, 5, {6, 7, 4, 3})), 0u);
    EXPECT_EQ(host.calls, fetches({4, 6, 3, 7}));
}

TEST_F(forward_play, hands_the_result_back_by_swapping_the_pictures) {
    const picture out = host.run(5);
    // The pictures are swapped rather than copied: the result sits in the buffer handed in as
    // temp, and the old edit picture becomes the new temp.
    EXPECT_EQ(host.fpip.ycp_edit, host.last_temp);
    EXPECT_EQ(host.fpip.ycp_temp, host.last_edit);
    EXPECT_EQ(differing_pixels(out, model_average(host, 5, {6, 7, 4, 3})), 0u);
}

struct invalidation_case {
    const char* what;
    void (*event)(simulated_host&);
    bool empties_ring;
};

void PrintTo(const invalidation_case& c, std::ostream* os) { *os << c.what; }

class invalidation_test : public testing::TestWithParam<invalidation_case> {};

// The first run(5) fills the ring. The second fetches nothing if the event kept the ring, or all
// four neighbours of frame 5 if it emptied it.
TEST_P(invalidation_test, empties_the_ring_only_on_its_events) {
    simulated_host host(5, 4, 7, 5, 20, [](int n, int x, int y) { return noisy_pixel(n, x, y); });
    host.init();
    host.update();
    host.run(5);
    GetParam().event(host);
    host.run(5);
    EXPECT_EQ(host.calls, GetParam().empties_ring ? fetches({4, 6, 3, 7}) : fetches({}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    events, invalidation_test,
    testing::Values(
        invalidation_case{"settings changed", [](simulated_host& h) { h.update(); }, true},
        invalidation_case{"saving starts", [](simulated_host& h) { h.save_start(); }, true},
        invalidation_case{"update notice",
                          [](simulated_host& h) { EXPECT_EQ(h.message(1124), host::FALSE); }, true},
        invalidation_case{"file opened",
                          [](simulated_host& h) { EXPECT_EQ(h.message(1125), host::FALSE); }, true},
        invalidation_case{"file closed",
                          [](simulated_host& h) { EXPECT_EQ(h.message(1126), host::FALSE); }, true},
        invalidation_case{"other message",
                          [](simulated_host& h) {
                              // Neither message empties the ring, and the window procedure still
                              // answers FALSE to both.
                              EXPECT_EQ(h.message(0x0200), host::FALSE);
                              EXPECT_EQ(h.message(1127), host::FALSE);
                          },
                          false},
        invalidation_case{"unload and load",
                          [](simulated_host& h) {
                              // Unloading and loading again starts the plug-in with an empty ring,
                              // as a first load does.
                              h.exit();
                              h.init();
                          },
                          true}),
    test::named_by([](const auto& c) { return c.what; }));
// clang-format on

}  // namespace
}  // namespace test
