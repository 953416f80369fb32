// The vector conversions of 8-bit frames against their plain forms, bit for
// bit: every layout, every width up to 40 and wider frames (so every tail
// runs), odd heights, bands of rows, every code and the extreme values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cannot_run.h"
#include "case_name.h"
#include "cli/frame/frame_conversion.h"
#include "cli/frame/frame_format.h"
#include "cli/input/y4m_header.h"
#include "nr/kernels.h"

namespace {

using namespace cli;

bool vector_conversions_run() { return nr::active_kernels().level == nr::simd_level::avx2; }

// Parses a Y4M header to get the format, so each layout is given as the header's C tag; for
// example, format_of(15, 3, "422") parses "YUV4MPEG2 W15 H3 C422".
frame_format format_of(int w, int h, const char* layout) {
    return parse_y4m_header("YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " C" +
                            layout);
}

// The four layouts every size runs through: 4:2:0 with jpeg siting, 4:2:2, 4:4:4 and luma alone.
constexpr const char* LAYOUTS[] = {"420jpeg", "422", "444", "mono"};

std::string describe(const frame_format& f) { return y4m_header_line(f); }

// Random codes, each of the 256 among them in any frame of 256 samples or more.
std::vector<uint8_t> random_samples(const frame_format& f, std::mt19937& rng) {
    std::vector<uint8_t> s(f.frame_bytes());
    // The first 256 bytes are i * 97 mod 256, which visits each code once because 97 is odd (i = 1
    // gives 97, i = 3 gives 35). The rest are random, and the shuffle scatters all of them over
    // the planes.
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i < 256 ? (i * 97) & 255 : rng());
    std::shuffle(s.begin(), s.end(), rng);
    return s;
}

// Pictures with values across the whole 16-bit range, the extremes, and the
// editor's range.
std::vector<nr::pixel_yc> random_picture(const frame_format& f, std::mt19937& rng) {
    // The 16-bit limits, and the values at and just outside -2048..4096, the range the third kind
    // of draw covers.
    static constexpr int16_t extremes[] = {-32768, -32767, -2049, -2048, 0, 4096, 4097, 32767};
    std::vector<nr::pixel_yc> p(size_t(f.width) * size_t(f.height));
    auto value = [&]() -> int16_t {
        switch (rng() % 3) {
        case 0: return int16_t(rng());
        case 1: return extremes[rng() % 8];
        // rng() % 6145 - 2048 spans -2048 to 4096 inclusive.
        default: return int16_t(int(rng() % 6145) - 2048);
        }
    };
    for (nr::pixel_yc& px : p) px = {value(), value(), value()};
    return p;
}

void expect_samples_to_picture_match(const frame_format& f, std::mt19937& rng) {
    const sample_conversion conv(8);
    const std::vector<uint8_t> s = random_samples(f, rng);
    std::vector<nr::pixel_yc> fast(size_t(f.width) * f.height), plain(fast.size());
    samples_to_picture(s.data(), f, conv, fast.data());
    samples_to_picture_plain(s.data(), f, conv, plain.data());
    // Reports only the first differing pixel, split into column and row, and stops there.
    for (size_t i = 0; i < fast.size(); ++i)
        if (fast[i].y != plain[i].y || fast[i].cb != plain[i].cb || fast[i].cr != plain[i].cr) {
            ADD_FAILURE() << describe(f) << ": pixel " << i % f.width << ", row " << i / f.width;
            return;
        }
}

// Converts in bands of random height (even for 4:2:0) and compares the frames.
void expect_picture_to_samples_match(const frame_format& f, std::mt19937& rng) {
    const sample_conversion conv(8);
    const std::vector<nr::pixel_yc> p = random_picture(f, rng);
    // Both outputs start as 0x5A, so a byte that one form writes and the other leaves alone shows
    // up as a difference.
    std::vector<uint8_t> fast(f.frame_bytes(), 0x5A), plain(f.frame_bytes(), 0x5A);
    // The reference converts the whole frame in one call.
    picture_rows_to_samples_plain(p.data(), 0, f.height, f, conv, plain.data());
    const int step = f.chroma_step_y();
    for (int first = 0; first < f.height;) {
        // Each band is 1 to 4 chroma row steps, clipped to the height. With a step of 2 and rng()
        // % 4 == 2, the band is 6 rows, and the last one may be odd.
        int end = first + step * int(1 + rng() % 4);
        if (end > f.height) end = f.height;
        // The picture pointer moves to the band's first row, but the output is the whole frame's
        // base; the row indices first and end tell the call where its bytes go.
        picture_rows_to_samples(p.data() + size_t(first) * f.width, first, end, f, conv,
                                fast.data());
        first = end;
    }
    for (size_t i = 0; i < fast.size(); ++i)
        if (fast[i] != plain[i]) {
            ADD_FAILURE() << describe(f) << ": byte " << i << " of " << fast.size() << " is "
                          << int(fast[i]) << ", plain " << int(plain[i]);
            return;
        }
}

// For each layout, every height is run against every width.
struct size_case {
    const char* what;
    std::vector<int> widths, heights;
};

void PrintTo(const size_case& c, std::ostream* os) { *os << c.what; }

class frame_conversion : public testing::TestWithParam<size_case> {};

TEST_P(frame_conversion, vector_form_matches_the_plain_form) {
    if (!vector_conversions_run()) VELMORA_CANNOT_RUN("this processor runs the plain form only");
    // A fixed seed makes a failing size come out the same on every run.
    std::mt19937 rng(8);
    for (const char* layout : LAYOUTS)
        for (int h : GetParam().heights)
            for (int w : GetParam().widths) {
                const frame_format f = format_of(w, h, layout);
                expect_samples_to_picture_match(f, rng);
                expect_picture_to_samples_match(f, rng);
                // Stops at the first size that fails.
                if (HasFailure()) return;
            }
}

// Returns 1..n, or an empty list for 0.
std::vector<int> one_to(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = i + 1;
    return v;
}

// Every width from 1 to 40 at heights 1 to 5, then widths around 256 and beyond, some of them odd,
// at heights 7 and 12.
INSTANTIATE_TEST_SUITE_P(
    sizes, frame_conversion,
    testing::Values(size_case{"every small size", one_to(40), one_to(5)},
                    size_case{"wider frames", {255, 256, 257, 320, 719, 1921}, {7, 12}}),
    test::named_by([](const size_case& c) { return c.what; }));

}  // namespace
