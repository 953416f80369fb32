// The spatial pre-filter's fast form against the plain reference form, and
// the cases that pin its arithmetic, in every kernel set.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "kernel_sets.h"
#include "nr/spatial_prefilter.h"
#include "spatial_reference.h"

namespace {

using nr::pixel_yc;
using picture = std::vector<pixel_yc>;

bool operator==(const pixel_yc& a, const pixel_yc& b) {
    return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
}

std::string text(const pixel_yc& p) {
    return "{" + std::to_string(p.y) + ", " + std::to_string(p.cb) + ", " + std::to_string(p.cr) +
           "}";
}

// Marks every pixel of the slot before the filter runs: the filter must
// leave it wherever it does not write.
constexpr pixel_yc MARKER = {-0x6E6E, 0x2D2D, -0x1F1F};

// Settings for one window mode; `degree` is the "2DNR度" slider (0..100).
nr::nr_settings window_settings(int mode, int spatial_threshold, int degree, bool chroma) {
    nr::nr_settings s;
    test::set_spatial_mode(s, mode);
    s.spatial_threshold = spatial_threshold;
    s.neighbour_weight = degree >> 1;
    s.centre_weight = (101 - s.neighbour_weight) * 2;
    s.process_chroma = chroma;
    return s;
}

// Source pictures: the whole stride and every row up to max_h carry values
// like the image's, so that a read outside the image would change results.
enum class values { full_range, clustered, few_levels };

picture source_picture(const nr::geometry& g, values kind, std::mt19937& rng) {
    auto uniform = [&](int lo, int hi) {
        return int(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    // Luma levels around 1000 that sit exactly at and just past the
    // thresholds 1, 2, 3, 251 and 252 from one another.
    static const int levels[] = {1000, 1001, 1002, 1003, 1250, 1251, 1252, 749, 748};
    picture p(size_t(g.max_w) * g.max_h);
    for (pixel_yc& px : p) {
        switch (kind) {
        case values::full_range:
            px = {int16_t(uniform(-32768, 32767)), int16_t(uniform(-32768, 32767)),
                  int16_t(uniform(-32768, 32767))};
            break;
        case values::clustered:
            px = {int16_t(1000 + uniform(-600, 600)), int16_t(uniform(-2048, 2048)),
                  int16_t(uniform(-2048, 2048))};
            break;
        case values::few_levels:
            px = {int16_t(levels[uniform(0, 8)]), int16_t(uniform(-2048, 600)),
                  int16_t(uniform(-600, 2048))};
            break;
        }
    }
    return p;
}

// Runs the fast and the reference form on `src` and compares the whole
// slots, stride filler and rows from h on included (the reference writes
// only image pixels). Also checks two properties the reference must show:
// luma-only leaves cb and cr as they were, and threshold 1 never changes y.
// Returns a description of the first fault, or "" when there is none.
std::string check_against_reference(const picture& src, const nr::geometry& g,
                                    const nr::nr_settings& s) {
    picture fast(src.size(), MARKER), reference(src.size(), MARKER);
    nr::spatial_prefilter(src.data(), fast.data(), g.max_w, g, s);
    test::reference_spatial_prefilter(src.data(), reference.data(), g, s);

    auto fault_at = [&](size_t i, const std::string& what) {
        return "mode " + std::to_string(test::spatial_mode(s)) + ", T " +
               std::to_string(s.spatial_threshold) + ", a " + std::to_string(s.neighbour_weight) +
               ", chroma " + std::to_string(s.process_chroma) + ", " + std::to_string(g.w) + "x" +
               std::to_string(g.h) + " in " + std::to_string(g.max_w) + "x" +
               std::to_string(g.max_h) + ", pixel (" + std::to_string(i % g.max_w) + ", " +
               std::to_string(i / g.max_w) + "): " + what;
    };
    for (size_t i = 0; i < src.size(); ++i) {
        if (!(fast[i] == reference[i]))
            return fault_at(i, "fast " + text(fast[i]) + ", reference " + text(reference[i]));
        const bool image = int(i % g.max_w) < g.w && int(i / g.max_w) < g.h;
        if (!image) continue;
        if (!s.process_chroma && (fast[i].cb != src[i].cb || fast[i].cr != src[i].cr))
            return fault_at(i, "chroma changed with luma only");
        if (s.spatial_threshold == 1 && fast[i].y != src[i].y)
            return fault_at(i, "luma changed at T 1");
    }
    return "";
}

const int thresholds[] = {1, 2, 3, 4, 50, 251, 252, 600, 1001, 2001};
const int weighted_degrees[] = {0, 1, 2, 51, 100};

// Every mode, both chroma settings, the thresholds above and (weighted
// modes) several degrees on one picture.
void check_every_setting(const picture& src, const nr::geometry& g) {
    for (int mode = 1; mode <= 6; ++mode)
        for (bool chroma : {true, false})
            for (int t : thresholds)
                for (int degree : weighted_degrees) {
                    if (mode <= 3 && degree != weighted_degrees[0]) continue;  // degree unused
                    const std::string fault =
                        check_against_reference(src, g, window_settings(mode, t, degree, chroma));
                    ASSERT_EQ(fault, "");
                }
}

TEST(spatial_prefilter_matches_reference, on_every_picture_up_to_7x7) {
    std::mt19937 rng(20240611);
    for (values kind : {values::full_range, values::clustered, values::few_levels})
        for (int h = 1; h <= 7; ++h)
            for (int w = 1; w <= 7; ++w) {
                // Some pictures fill their buffer exactly, so that a read past
                // the image's last pixel would leave the allocation.
                const int extra_w = int(rng() % 4), extra_h = int(rng() % 3);
                const nr::geometry g{w, h, w + extra_w, h + extra_h};
                const picture src = source_picture(g, kind, rng);
                check_every_setting(src, g);
                if (HasFatalFailure()) return;
            }
}

TEST(spatial_prefilter_matches_reference, on_larger_pictures_with_wider_strides) {
    std::mt19937 rng(777);
    const struct {
        int w, h;
    } sizes[] = {{1, 40}, {40, 1}, {2, 33}, {33, 2}, {8, 8}, {64, 3}, {97, 45}, {230, 17}};
    for (const auto& size : sizes)
        for (values kind : {values::clustered, values::few_levels, values::full_range}) {
            const int max_w = size.w + 1 + int(rng() % 40);
            const nr::geometry g{size.w, size.h, max_w, size.h + int(rng() % 4)};
            const picture src = source_picture(g, kind, rng);
            check_every_setting(src, g);
            if (HasFatalFailure()) return;
        }
}

// One pixel whose result is worked out by hand.
struct arithmetic_case {
    const char* what;
    int w, h;
    picture image;  // w x h, row by row, stride w
    int mode, spatial_threshold, degree;
    bool chroma;
    int x, y;
    pixel_yc expected;
};

void PrintTo(const arithmetic_case& c, std::ostream* os) { *os << c.what; }

// Centre (1000, 37, -12); every neighbour's luma is 251 or more away.
const picture far_neighbours = {{1251, 5, 6},   {749, -7, 8},    {1300, 9, -10},
                                {0, 11, 12},    {1000, 37, -12}, {2000, -13, 14},
                                {1251, 15, 16}, {749, -17, 18},  {4000, 19, -20}};
// Centre (1003, -41, 17); every neighbour's luma is within 250, two of them
// exactly 250 away. Sums of the nine: y 9212, cb -2498, cr -558.
const picture close_neighbours = {{1253, -300, 17}, {753, -45, 260},   {1100, -90, 40},
                                  {900, -41, -33},  {1003, -41, 17},   {1010, -2000, 19},
                                  {1003, 120, 17},  {1200, -41, -900}, {990, -60, 5}};
// A column: above, centre, below; chroma sums negative.
const picture negative_column = {{1000, -500, 3}, {1000, -500, -7}, {1000, -501, 1}};

// 40 x 5, flat but for cr = 2322 (code 255 at 8 bits) in the last eight
// columns: the tail of a row after the 16-pixel groups of the AVX2 kernel,
// where fifteen such values overflow a 16-bit sum. Only cr is that large.
picture cr_high_in_the_last_columns() {
    picture p;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 40; ++x) p.push_back({1000, 100, int16_t(x >= 32 ? 2322 : 0)});
    return p;
}

class spatial_arithmetic : public testing::TestWithParam<arithmetic_case> {};

// With every kernel set this processor runs (as the dispatch gives it the pass).
TEST_P(spatial_arithmetic, gives_the_worked_out_pixel) {
    const arithmetic_case& c = GetParam();
    const nr::geometry g{c.w, c.h, c.w, c.h};
    for (const nr::kernel_set& set : test::kernel_sets()) {
        picture out(c.image.size(), MARKER);
        const nr::spatial_pass pass =
            nr::spatial_pass_for(c.image.data(), out.data(), g,
                                 window_settings(c.mode, c.spatial_threshold, c.degree, c.chroma));
        nr::spatial_kernel_for(pass, set)(pass);
        const pixel_yc got = out[size_t(c.y) * c.w + c.x];
        EXPECT_EQ(text(got), text(c.expected)) << set.name << " kernels";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    cases, spatial_arithmetic,
    testing::Values(
        arithmetic_case{"3x3, only the centre accepted: count 2, result c", 3, 3, far_neighbours,
                        2, 251, 50, true, 1, 1, {1000, 37, -12}},
        // (c + sum of nine) / 10: 10215 / 10, -2539 / 10, -541 / 10.
        arithmetic_case{"3x3, all nine accepted", 3, 3, close_neighbours, 2, 251, 50, true, 1, 1,
                        {1021, -253, -54}},
        arithmetic_case{"3x3, all nine accepted, luma only", 3, 3, close_neighbours, 2, 251, 50,
                        false, 1, 1, {1021, -41, 17}},
        // Only the centre and the pixel of equal luma: cb (-41 - 41 + 120) / 3.
        arithmetic_case{"3x3, threshold 1 takes equal luma only", 3, 3, close_neighbours, 2, 1,
                        50, true, 1, 1, {1003, 12, 17}},
        arithmetic_case{"5x5 cut to the 3x3 picture, threshold 1", 3, 3, close_neighbours, 3, 1,
                        50, true, 1, 1, {1003, 12, 17}},
        // (S * 50 + c * 102) / 552: 562906 / 552, -129082 / 552, -26166 / 552.
        arithmetic_case{"weighted 3x3, slider 100, all nine accepted", 3, 3, close_neighbours, 5,
                        251, 100, true, 1, 1, {1019, -233, -47}},
        // (c * 25 + c * 152) / 177 = c.
        arithmetic_case{"weighted 3x3, slider 50, only the centre accepted", 3, 3, far_neighbours,
                        5, 251, 50, true, 1, 1, {1000, 37, -12}},
        arithmetic_case{"weighted 3x3, slider 1: neighbour weight 0", 3, 3, close_neighbours, 5,
                        251, 1, true, 1, 1, {1003, -41, 17}},
        // cb (2 * -500 - 500 - 501) / 4 = -2001 / 4; cr -10 / 4.
        arithmetic_case{"vertical pair, negative sums truncate toward zero", 1, 3,
                        negative_column, 1, 251, 50, true, 0, 1, {1000, -500, -2}},
        // cb (-1001 * 50 - 500 * 102) / 202 = -101050 / 202; cr -514 / 202.
        arithmetic_case{"weighted vertical pair, negative results truncate toward zero", 1, 3,
                        negative_column, 4, 251, 100, true, 0, 1, {1000, -500, -2}},
        // (2 * 1000 + 1100) / 3, (2 * 10 + 21) / 3, (2 * -10 - 21) / 3.
        arithmetic_case{"vertical pair, first row: the pixel below only", 1, 3,
                        {{1000, 10, -10}, {1100, 21, -21}, {4000, 500, 500}}, 1, 251, 50, true,
                        0, 0, {1033, 13, -13}},
        arithmetic_case{"vertical pair, last row: the pixel above only, rejected", 1, 3,
                        {{1000, 10, -10}, {1100, 21, -21}, {4000, 500, 500}}, 1, 251, 50, true,
                        0, 2, {4000, 500, 500}},
        arithmetic_case{"vertical pair on a picture one row high: c", 3, 1,
                        {{1000, 1, 2}, {1500, 3, 4}, {2000, 5, 6}}, 1, 2001, 50, true, 1, 0,
                        {1500, 3, 4}},
        // Columns 0 and 1 of rows 0 and 1 (column 2 would be accepted too, and
        // show): y (100 + 100 + 104 + 96 + 100) / 5, cb (10 + 10 + 20 + 30 + 40) / 5.
        arithmetic_case{"3x3 in the first column of the first row", 3, 2,
                        {{100, 10, 0}, {104, 20, 0}, {300, 900, 0},
                         {96, 30, 0}, {100, 40, 0}, {300, 900, 0}},
                        2, 251, 50, true, 0, 0, {100, 22, 0}},
        // Every pixel of the 5x5 window is taken and its cr is 2322.
        arithmetic_case{"5x5, cr past the 16-bit sums in a row's tail only", 40, 5,
                        cr_high_in_the_last_columns(), 3, 251, 50, true, 37, 2,
                        {1000, 100, 2322}}),
    test::named_by([](const auto& c) { return c.what; }));
// clang-format on

TEST(spatial_arithmetic, neighbour_weight_zero_leaves_every_pixel_unchanged) {
    std::mt19937 rng(5);
    const nr::geometry g{9, 6, 11, 7};
    const picture src = source_picture(g, values::clustered, rng);
    for (int mode = 4; mode <= 6; ++mode)
        for (int degree : {0, 1}) {
            picture out(src.size(), MARKER);
            nr::spatial_prefilter(src.data(), out.data(), g.max_w, g,
                                  window_settings(mode, 2001, degree, true));
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    const size_t i = size_t(y) * g.max_w + x;
                    ASSERT_EQ(text(out[i]), text(src[i]))
                        << "mode " << mode << ", slider " << degree << ", (" << x << ", " << y
                        << ")";
                }
        }
}

}  // namespace
