// Every temporal kernel against the literal form of the average, bit for bit:
// random pictures of every small width (so every tail runs) and random
// strides (the output's apart from the inputs'), every neighbour count,
// colour on and off, thresholds across their range, and the extreme values
// whose sums wrap.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernel_sets.h"
#include "literal_temporal_average.h"
#include "nr/kernels.h"
#include "nr/temporal_average.h"
#include "random_picture.h"

namespace test {
namespace {

struct temporal_case {
    int w, h, stride, out_stride, neighbour_count;
    int luma_threshold, chroma_threshold;
    bool process_chroma;
    value_spread spread;
    int cluster;  // spread of clustered values
};

std::string describe(const temporal_case& c) {
    return "w " + std::to_string(c.w) + " h " + std::to_string(c.h) + " stride " +
           std::to_string(c.stride) + " out stride " + std::to_string(c.out_stride) +
           " neighbours " + std::to_string(c.neighbour_count) + " thresholds " +
           std::to_string(c.luma_threshold) + "/" + std::to_string(c.chroma_threshold) +
           (c.process_chroma ? " colour" : " luma only") + " spread " +
           std::to_string(int(c.spread)) + "/" + std::to_string(c.cluster);
}

// Pictures for one case: the inputs hold exactly h rows (so reading past
// them is a fault the sanitizers see); the outputs, of their own stride, hold
// two rows more, filled with a marker that must survive outside the image.
struct temporal_pictures {
    std::vector<pixel_yc> current;
    std::vector<std::vector<pixel_yc>> neighbours;
    const pixel_yc* neighbour_ptrs[6] = {};
    std::vector<pixel_yc> out, expected;

    temporal_pictures(const temporal_case& c, std::mt19937& rng) {
        value_source values(rng, c.spread, c.cluster);
        current = random_picture(c.stride, c.h, values);
        for (int i = 0; i < c.neighbour_count; ++i) {
            neighbours.push_back(random_picture(c.stride, c.h, values));
            neighbour_ptrs[i] = neighbours.back().data();
        }
        const pixel_yc marker{0x5A5A, -0x3C3C, 0x1E1E};
        out.assign(size_t(c.out_stride) * (c.h + 2), marker);
        expected = out;
    }
};

nr::nr_settings settings_of(const temporal_case& c) {
    nr::nr_settings s;
    s.luma_threshold = c.luma_threshold;
    s.chroma_threshold = c.chroma_threshold;
    s.process_chroma = c.process_chroma;
    return s;
}

// Index of the first pixel where two pictures differ, or -1.
long first_difference(const std::vector<pixel_yc>& a, const std::vector<pixel_yc>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].y != b[i].y || a[i].cb != b[i].cb || a[i].cr != b[i].cr) return long(i);
    return -1;
}

// `run` is a kernel, or anything else that averages a pass.
template <class Run>
void expect_kernel_matches_literal_form(Run run, const temporal_case& c, std::mt19937& rng) {
    temporal_pictures p(c, rng);
    const nr::geometry g{c.w, c.h, c.stride, c.h};
    std::vector<pixel_yc> literal(size_t(c.stride) * c.h);
    literal_temporal_average(p.current.data(), p.neighbour_ptrs, c.neighbour_count, literal.data(),
                             g, settings_of(c));
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            p.expected[size_t(y) * c.out_stride + x] = literal[size_t(y) * c.stride + x];

    nr::temporal_pass pass;
    pass.current = p.current.data();
    pass.neighbours = p.neighbour_ptrs;
    pass.neighbour_count = c.neighbour_count;
    pass.out = p.out.data();
    pass.w = c.w;
    pass.h = c.h;
    pass.stride = c.stride;
    pass.out_stride = c.out_stride;
    pass.luma_threshold = c.luma_threshold;
    pass.chroma_threshold = c.process_chroma ? c.chroma_threshold : 0;
    run(pass);

    const long i = first_difference(p.out, p.expected);
    if (i >= 0) {
        const pixel_yc& a = p.out[i];
        const pixel_yc& b = p.expected[i];
        ADD_FAILURE() << describe(c) << ": pixel " << i % c.out_stride << ", row "
                      << i / c.out_stride << " is {" << a.y << ", " << a.cb << ", " << a.cr
                      << "}, expected {" << b.y << ", " << b.cb << ", " << b.cr << "}";
    }
}

int random_threshold(std::mt19937& rng) {
    static constexpr int edges[] = {0, 1, 2, 2001, 32768};
    const int pick = random_int(rng, 0, 7);
    return pick < 5 ? edges[pick] : random_int(rng, 0, 2001);
}

temporal_case random_case(std::mt19937& rng, int w, int neighbour_count, bool process_chroma) {
    temporal_case c;
    c.w = w;
    c.h = random_int(rng, 1, 5);
    c.stride = w + (random_int(rng, 0, 2) == 0 ? 0 : random_int(rng, 1, 5));
    c.out_stride = random_int(rng, 0, 2) == 0 ? c.stride : w + random_int(rng, 0, 7);
    c.neighbour_count = neighbour_count;
    c.luma_threshold = random_threshold(rng);
    c.chroma_threshold = random_threshold(rng);
    c.process_chroma = process_chroma;
    c.spread = ALL_SPREADS[random_int(rng, 0, 3)];
    c.cluster = random_int(rng, 1, 2500);
    return c;
}

class temporal_kernel_test : public testing::TestWithParam<nr::kernel_set> {};

TEST_P(temporal_kernel_test, matches_the_literal_form_at_every_small_width) {
    std::mt19937 rng(20240611);
    for (int w = 1; w <= 40; ++w)
        for (int count = 0; count <= 6; ++count)
            for (bool chroma : {true, false})
                for (int repeat = 0; repeat < 3; ++repeat)
                    expect_kernel_matches_literal_form(GetParam().temporal,
                                                       random_case(rng, w, count, chroma), rng);
}

TEST_P(temporal_kernel_test, matches_the_literal_form_on_larger_pictures) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 60; ++trial) {
        temporal_case c = random_case(rng, random_int(rng, 41, 300), random_int(rng, 0, 6),
                                      random_int(rng, 0, 1) == 1);
        c.h = random_int(rng, 1, 24);
        expect_kernel_matches_literal_form(GetParam().temporal, c, rng);
    }
}

TEST_P(temporal_kernel_test, divides_every_sum_by_every_count_exactly) {
    // Pixel i sums to the 16-bit value i - 32768 with every neighbour taken
    // (the widest threshold takes any distance up to 32767): the current
    // value is the sum and every neighbour 0, except for the sum -32768,
    // made of -16384 twice when there is a neighbour to carry the second.
    constexpr int side = 256;
    constexpr int pixels = side * side;
    std::vector<pixel_yc> out(pixels);
    for (int count = 0; count <= 6; ++count) {
        std::vector<pixel_yc> current(pixels), first(pixels, pixel_yc{0, 0, 0}),
            zero(pixels, pixel_yc{0, 0, 0});
        for (int i = 0; i < pixels; ++i) {
            const int16_t sum = int16_t(i - 32768);
            current[i] = {sum, sum, sum};
        }
        if (count > 0) current[0] = first[0] = {-16384, -16384, -16384};
        const pixel_yc* neighbours[6] = {first.data()};
        for (int i = 1; i < 6; ++i) neighbours[i] = zero.data();

        nr::temporal_pass pass;
        pass.current = current.data();
        pass.neighbours = neighbours;
        pass.neighbour_count = count;
        pass.out = out.data();
        pass.w = pass.h = pass.stride = pass.out_stride = side;
        pass.luma_threshold = pass.chroma_threshold = 32768;
        GetParam().temporal(pass);
        int wrong = 0;
        for (int i = 0; i < pixels; ++i) {
            const int expected = (i - 32768) / (count + 1);
            wrong += (out[i].y != expected) + (out[i].cb != expected) + (out[i].cr != expected);
        }
        EXPECT_EQ(wrong, 0) << "dividing by " << count + 1;
    }
}

// Thresholds beyond the 16-bit lanes, and neighbour counts no kernel was
// built for, are declined, and the dispatch gives them the plain form's
// bytes; the lanes' whole range is taken.
TEST_P(temporal_kernel_test,
       declines_what_its_lanes_cannot_hold_and_dispatch_gives_the_plain_form) {
    const nr::kernel_set& set = GetParam();
    const bool vector = set.level != nr::simd_level::scalar;
    struct {
        int luma, chroma, neighbour_count;
        bool taken;
    } cases[] = {
        {0, 0, 0, true},       {32768, 32768, 6, true},   {2001, 0, 3, true}, {32769, 20, 2, false},
        {20, 32769, 4, false}, {65536, 100000, 6, false}, {-1, 20, 5, false}, {20, -7, 1, false},
    };
    std::mt19937 rng(808);
    for (const auto& t : cases)
        for (int w : {1, 8, 16, 31}) {
            temporal_case c = random_case(rng, w, t.neighbour_count, true);
            c.luma_threshold = t.luma;
            c.chroma_threshold = t.chroma;
            nr::temporal_pass pass;
            pass.neighbour_count = t.neighbour_count;
            pass.luma_threshold = t.luma;
            pass.chroma_threshold = t.chroma;
            EXPECT_EQ(set.takes_temporal(pass), t.taken || !vector) << describe(c);
            expect_kernel_matches_literal_form(
                [&](const nr::temporal_pass& p) { nr::temporal_kernel_for(p, set)(p); }, c, rng);
        }
    nr::temporal_pass seven;
    seven.neighbour_count = 7;
    EXPECT_EQ(set.takes_temporal(seven), !vector);
}

INSTANTIATE_TEST_SUITE_P(kernels, temporal_kernel_test, testing::ValuesIn(kernel_sets()),
                         kernel_set_name);

// The public entry takes any thresholds the settings can hold, including
// those no vector lane can, and chroma off with a chroma threshold set.
TEST(temporal_average, matches_the_literal_form_for_any_threshold) {
    struct {
        int luma, chroma;
        bool process_chroma;
    } cases[] = {{32768, 32768, true}, {32769, 65535, true}, {65536, 70000, true},
                 {-5, -1, true},       {100000, 3, false},   {2001, 2001, false}};
    std::mt19937 rng(5);
    for (const auto& t : cases)
        for (value_spread spread : ALL_SPREADS) {
            const temporal_case c{19,     3,   21, 21, 6, t.luma, t.chroma, t.process_chroma,
                                  spread, 3000};
            temporal_pictures p(c, rng);
            const nr::geometry g{c.w, c.h, c.stride, c.h};
            literal_temporal_average(p.current.data(), p.neighbour_ptrs, 6, p.expected.data(), g,
                                     settings_of(c));
            // The average writes the image pixels only: the filler is the current's.
            std::copy(p.current.begin(), p.current.end(), p.out.begin());
            nr::temporal_average(p.current.data(), p.neighbour_ptrs, 6, c.stride, p.out.data(), g,
                                 settings_of(c));
            EXPECT_EQ(first_difference(p.out, p.expected), -1) << describe(c);
        }
}

}  // namespace
}  // namespace test
