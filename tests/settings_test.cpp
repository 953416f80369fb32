#include <gtest/gtest.h>

#include "case_name.h"
#include "nr/settings.h"
#include "spatial_reference.h"

namespace {

// What the settings must hold, the spatial window as the editor's mode
// number (0..6).
struct expected_settings {
    int neighbours, spatial_threshold, luma_threshold, chroma_threshold, spatial_mode;
    int neighbour_weight, centre_weight;
    bool process_chroma, keyframe_bound;
};

struct settings_case {
    const char* what;
    int track[6];
    int check[4];
    expected_settings expected;
};

void PrintTo(const settings_case& c, std::ostream* os) { *os << c.what; }

class derive_settings_test : public testing::TestWithParam<settings_case> {};

TEST_P(derive_settings_test, derives_every_field) {
    const settings_case& c = GetParam();
    const nr::nr_settings s = nr::derive_settings(c.track, c.check);
    const expected_settings& e = c.expected;
    EXPECT_EQ(s.neighbours, e.neighbours);
    EXPECT_EQ(s.spatial_threshold, e.spatial_threshold);
    EXPECT_EQ(s.luma_threshold, e.luma_threshold);
    EXPECT_EQ(s.chroma_threshold, e.chroma_threshold);
    EXPECT_EQ(test::spatial_mode(s), e.spatial_mode);
    EXPECT_EQ(s.neighbour_weight, e.neighbour_weight);
    EXPECT_EQ(s.centre_weight, e.centre_weight);
    EXPECT_EQ(s.process_chroma, e.process_chroma);
    EXPECT_EQ(s.keyframe_bound, e.keyframe_bound);
}

//                                 nb  sp    lt    ct   mode nw  cw  chroma key
INSTANTIATE_TEST_SUITE_P(
    controls, derive_settings_test,
    testing::Values(settings_case{"defaults",
                                  {2, 50, 20, 20, 0, 50},
                                  {0, 0, 0, 0},
                                  {2, 251, 49, 49, 0, 25, 152, true, false}},
                    settings_case{"extended maximum",
                                  {4, 100, 100, 100, 3, 100},
                                  {0, 0, 1, 0},
                                  {4, 2001, 1999, 1999, 3, 50, 102, true, false}},
                    settings_case{"threshold 0",
                                  {2, 0, 20, 20, 0, 50},
                                  {0, 0, 0, 0},
                                  {2, 1, 0, 0, 0, 25, 152, true, false}},
                    settings_case{"weighted box without a window",
                                  {2, 50, 20, 20, 0, 50},
                                  {0, 0, 0, 1},
                                  {2, 251, 49, 49, 0, 25, 152, true, false}},
                    settings_case{"3x3 weighted",
                                  {2, 50, 20, 20, 2, 50},
                                  {0, 0, 0, 1},
                                  {2, 251, 49, 49, 5, 25, 152, true, false}},
                    settings_case{"degree 1",
                                  {2, 50, 20, 20, 1, 1},
                                  {0, 0, 0, 0},
                                  {2, 251, 49, 49, 1, 0, 202, true, false}},
                    settings_case{"luma only, keyframes",
                                  {0, 50, 25, 0, 0, 0},
                                  {1, 1, 0, 0},
                                  {0, 251, 62, 0, 0, 0, 202, false, true}},
                    settings_case{"percent not a whole quotient",
                                  {1, 7, 30, 33, 0, 50},
                                  {0, 0, 0, 0},
                                  {1, 36, 10, 11, 0, 25, 152, true, false}},
                    // Past their ends the sliders count as their ends: 4, 100, 100, 0, 3, 100.
                    settings_case{"sliders past their range",
                                  {7, 101, 101, -1, 9, 150},
                                  {0, 0, 0, 1},
                                  {4, 501, 499, 0, 6, 50, 102, true, false}},
                    // The editor's boxes may hold other values than 0 and 1: any but 0
                    // extends and bounds by keyframes; only exactly 1 means luma only
                    // or weighted.
                    settings_case{"boxes holding neither 0 nor 1",
                                  {2, 50, 20, 20, 2, 50},
                                  {2, -1, 2, 2},
                                  {2, 1001, 199, 199, 2, 25, 152, true, true}}),
    test::named_by([](const auto& c) { return c.what; }));

// The window slider and the weighted box against the editor's spatial mode
// numbers: the slider's value, plus 3 when the box holds exactly 1 and there
// is a window. A weighted flag without a window would mean nothing, so there
// is none.
TEST(derive_settings, window_and_weighted_flag_are_the_editor_s_spatial_mode) {
    struct {
        int slider, box, mode;
    } cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 4},  {2, 0, 2}, {2, 1, 5},
                 {3, 0, 3}, {3, 1, 6}, {3, 2, 3}, {2, -1, 2}, {9, 1, 6}, {-4, 1, 0}};
    for (const auto& c : cases) {
        int track[6] = {2, 50, 20, 20, c.slider, 50};
        int check[4] = {0, 0, 0, c.box};
        const nr::nr_settings s = nr::derive_settings(track, check);
        nr::nr_settings expected;
        test::set_spatial_mode(expected, c.mode);
        EXPECT_EQ(s.window, expected.window) << "slider " << c.slider << ", box " << c.box;
        EXPECT_EQ(s.weighted, expected.weighted) << "slider " << c.slider << ", box " << c.box;
    }
}

TEST(temporal_threshold, is_one_below_whole_quotients_and_truncates_others) {
    struct {
        int percent, base, expected;
    } cases[] = {{20, 250, 49}, {100, 2000, 1999}, {25, 250, 62}, {0, 250, 0},
                 {20, 0, 0},    {1, 100, 0},       {50, 3, 1},    {100, 500, 499}};
    for (const auto& c : cases)
        EXPECT_EQ(nr::temporal_threshold(c.percent, c.base), c.expected)
            << c.percent << "% of " << c.base;
}

// The integer form against the double-precision rule it stands for, at every
// value the controls reach: percent 0..100 of every base threshold, plain
// (0..500 in steps of 5) and extended (0..2000 in steps of 20).
TEST(temporal_threshold, equals_the_double_precision_rule_at_every_reachable_value) {
    const double one_percent = static_cast<double>(0.01f);
    int differences = 0;
    for (int threshold = 0; threshold <= 100; ++threshold)
        for (int base : {threshold * 5, threshold * 20})
            for (int percent = 0; percent <= 100; ++percent) {
                // Stored at each step, so that no wider register carries a
                // product on (the products are exact in double precision).
                volatile double scaled = static_cast<double>(percent) * one_percent;
                volatile double product = scaled * static_cast<double>(base);
                const int rule = static_cast<int>(product);
                if (nr::temporal_threshold(percent, base) != rule && ++differences <= 10)
                    ADD_FAILURE() << percent << "% of " << base << ": "
                                  << nr::temporal_threshold(percent, base) << ", the rule gives "
                                  << rule;
            }
    EXPECT_EQ(differences, 0);
}

}  // namespace
