// Every spatial kernel against the plain reference form, bit for bit: every
// window mode on every picture up to 40 x 8 (so every tail and edge path
// runs), wider pictures that cross the kernels' tiles, bands of rows, a
// destination of its own stride, colour on and off, thresholds across their
// range and the extreme values; and what the dispatch does with the passes
// a set declines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kernel_sets.h"
#include "nr/kernels.h"
#include "nr/spatial_prefilter.h"
#include "random_picture.h"
#include "spatial_reference.h"

namespace test {
namespace {

struct spatial_case {
    nr::geometry g;  // max_w: the source's stride; max_h: rows the buffers hold
    int dst_stride;
    nr::nr_settings s;
    value_spread spread;
    int cluster;
};

std::string describe(const spatial_case& c) {
    return "mode " + std::to_string(test::spatial_mode(c.s)) + " T " +
           std::to_string(c.s.spatial_threshold) + " a " + std::to_string(c.s.neighbour_weight) +
           (c.s.process_chroma ? " colour " : " luma only ") + std::to_string(c.g.w) + "x" +
           std::to_string(c.g.h) + " in " + std::to_string(c.g.max_w) + "x" +
           std::to_string(c.g.max_h) + " into stride " + std::to_string(c.dst_stride) + " spread " +
           std::to_string(int(c.spread)) + "/" + std::to_string(c.cluster);
}

spatial_case random_case(std::mt19937& rng, int w, int h, int mode, bool chroma) {
    // The sliders give 1..2001; the wider ones reach past the 16-bit engine's
    // bounds (2185, 3641 and 16384 for the 5x5, 3x3 and vertical windows).
    static constexpr int thresholds[] = {1, 2, 3, 251, 2001, 2186, 3642, 16385, 65536};
    static constexpr int degrees[] = {0, 1, 2, 51, 100};
    spatial_case c;
    c.g = {w, h, w + (random_int(rng, 0, 2) == 0 ? 0 : random_int(rng, 1, 9)),
           h + random_int(rng, 0, 2)};
    c.dst_stride = random_int(rng, 0, 2) == 0 ? c.g.max_w : w + random_int(rng, 0, 7);
    test::set_spatial_mode(c.s, mode);
    c.s.spatial_threshold =
        random_int(rng, 0, 9) < 8 ? thresholds[random_int(rng, 0, 8)] : random_int(rng, 1, 2001);
    c.s.neighbour_weight = degrees[random_int(rng, 0, 4)] >> 1;
    c.s.centre_weight = (101 - c.s.neighbour_weight) * 2;
    c.s.process_chroma = chroma;
    c.spread = ALL_SPREADS[random_int(rng, 0, 3)];
    c.cluster = random_int(rng, 1, 2500);
    return c;
}

// Runs `kernel` over the rows [row_begin, row_end) of a random picture and
// compares the whole destination with the reference form's result on those
// rows: outside them, and in the stride filler, the marker must survive.
// `run` is a kernel, or anything else that filters a pass.
template <class Run>
void expect_kernel_matches_reference(Run run, const spatial_case& c, std::mt19937& rng,
                                     int row_begin, int row_end) {
    value_source values(rng, c.spread, c.cluster);
    const std::vector<pixel_yc> src = random_picture(c.g.max_w, c.g.max_h, values);
    const pixel_yc marker{-0x6E6E, 0x2D2D, -0x1F1F};
    std::vector<pixel_yc> whole(src.size(), marker);
    reference_spatial_prefilter(src.data(), whole.data(), c.g, c.s);
    std::vector<pixel_yc> out(size_t(c.dst_stride) * c.g.max_h, marker), expected = out;
    for (int y = row_begin; y < row_end; ++y)
        for (int x = 0; x < c.g.w; ++x)
            expected[size_t(y) * c.dst_stride + x] = whole[size_t(y) * c.g.max_w + x];

    nr::spatial_pass pass = nr::spatial_pass_for(src.data(), out.data(), c.g, c.s, c.dst_stride);
    pass.row_begin = row_begin;
    pass.row_end = row_end;
    run(pass);

    for (size_t i = 0; i < out.size(); ++i) {
        const pixel_yc& a = out[i];
        const pixel_yc& b = expected[i];
        if (a.y != b.y || a.cb != b.cb || a.cr != b.cr) {
            ADD_FAILURE() << describe(c) << " rows " << row_begin << ".." << row_end - 1
                          << ": pixel " << i % c.dst_stride << ", row " << i / c.dst_stride
                          << " is {" << a.y << ", " << a.cb << ", " << a.cr << "}, expected {"
                          << b.y << ", " << b.cb << ", " << b.cr << "}";
            return;
        }
    }
}

class spatial_kernel_test : public testing::TestWithParam<nr::kernel_set> {};

TEST_P(spatial_kernel_test, matches_the_reference_on_every_small_picture) {
    std::mt19937 rng(31337);
    for (int mode = 1; mode <= 6; ++mode)
        for (int h = 1; h <= 8; ++h)
            for (int w = 1; w <= 40; ++w)
                for (bool chroma : {true, false}) {
                    const spatial_case c = random_case(rng, w, h, mode, chroma);
                    expect_kernel_matches_reference(GetParam().spatial, c, rng, 0, h);
                    if (HasFailure()) return;
                }
}

TEST_P(spatial_kernel_test, matches_the_reference_across_tiles_and_in_bands_of_rows) {
    std::mt19937 rng(4242);
    const int widths[] = {255, 256, 257, 263, 300, 511, 512, 513, 600};
    for (int trial = 0; trial < 48; ++trial) {
        const int w = widths[trial % 9];
        const int h = random_int(rng, 1, 12);
        const spatial_case c = random_case(rng, w, h, 1 + trial % 6, random_int(rng, 0, 1) == 1);
        const int row_begin = random_int(rng, 0, h - 1);
        const int row_end = random_int(rng, row_begin + 1, h);
        expect_kernel_matches_reference(GetParam().spatial, c, rng, row_begin, row_end);
        if (HasFailure()) return;
    }
}

// The passes a set's kernels cannot hold exactly (thresholds beyond the
// lanes, weights beyond the divisions' exactness) are declined, and the
// dispatch gives them the plain form's bytes; what the controls give is
// taken.
TEST_P(spatial_kernel_test, declines_what_it_cannot_hold_and_the_dispatch_gives_the_plain_form) {
    const nr::kernel_set& set = GetParam();
    struct {
        int mode, threshold, neighbour_weight, centre_weight;
        bool taken;
    } cases[] = {
        {2, 1, 1, 1, true},        {3, 2001, 1, 1, true},     {1, 65536, 1, 2, true},
        {6, 2001, 50, 102, true},  {5, 1, 0, 202, true},      {4, 2001, 25, 152, true},
        {2, 0, 1, 1, false},       {1, -5, 1, 2, false},      {3, 65537, 1, 1, false},
        {2, 1 << 20, 1, 1, false}, {5, 2001, 51, 100, false}, {6, 9, 1000, 202, false},
        {4, 300, 50, 203, false},  {5, 300, 3, 5000, false},
    };
    std::mt19937 rng(606);
    for (const auto& t : cases)
        for (bool chroma : {true, false}) {
            spatial_case c = random_case(rng, 37, 9, t.mode, chroma);
            c.s.spatial_threshold = t.threshold;
            c.s.neighbour_weight = t.neighbour_weight;
            c.s.centre_weight = t.centre_weight;
            const nr::spatial_pass pass = nr::spatial_pass_for(nullptr, nullptr, c.g, c.s);
            EXPECT_EQ(set.takes_spatial(pass), t.taken || set.level == nr::simd_level::scalar)
                << describe(c);
            expect_kernel_matches_reference(
                [&](const nr::spatial_pass& p) { nr::spatial_kernel_for(p, set)(p); }, c, rng, 0,
                c.g.h);
        }
}

// A window neither the tiles nor the plain form know holds no pixels: every
// image pixel stays as it is, and nothing else is written.
TEST_P(spatial_kernel_test, an_unknown_window_leaves_the_image_as_it_is) {
    std::mt19937 rng(707);
    for (int window : {0, 4, -1}) {
        const spatial_case c = random_case(rng, 45, 7, 2, true);
        value_source values(rng, c.spread, c.cluster);
        const std::vector<pixel_yc> src = random_picture(c.g.max_w, c.g.max_h, values);
        const pixel_yc marker{-0x6E6E, 0x2D2D, -0x1F1F};
        std::vector<pixel_yc> out(size_t(c.dst_stride) * c.g.max_h, marker), expected = out;
        for (int y = 0; y < c.g.h; ++y)
            for (int x = 0; x < c.g.w; ++x)
                expected[size_t(y) * c.dst_stride + x] = src[size_t(y) * c.g.max_w + x];
        nr::spatial_pass pass =
            nr::spatial_pass_for(src.data(), out.data(), c.g, c.s, c.dst_stride);
        pass.window = nr::spatial_window(window);
        for (auto kernel : {nr::spatial_kernel_for(pass, GetParam()), GetParam().spatial}) {
            std::fill(out.begin(), out.end(), marker);
            kernel(pass);
            size_t wrong = 0;
            for (size_t i = 0; i < out.size(); ++i)
                wrong += out[i].y != expected[i].y || out[i].cb != expected[i].cb ||
                         out[i].cr != expected[i].cr;
            EXPECT_EQ(wrong, 0u) << "window " << window << ": " << describe(c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(kernels, spatial_kernel_test, testing::ValuesIn(kernel_sets()),
                         kernel_set_name);

}  // namespace
}  // namespace test
