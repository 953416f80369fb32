// The cut detector on made-up pictures: the measure shrugs off brightness
// and contrast but not a change of picture, at every depth; the decision
// finds cuts and passes over odd single frames, table by table.
#include "cli/cuts/cut_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

frame_format format_of(int width, int height, chroma_layout layout, int depth) {
    frame_format f;
    f.width = width;
    f.height = height;
    f.layout = layout;
    f.depth = depth;
    return f;
}

// A frame's samples whose luma follows `luma(x, y)` (0..255, scaled to the
// depth) through `gain` percent plus `lift`; chroma is left mid-grey.
template <class Pattern>
std::vector<uint8_t> frame(const frame_format& f, Pattern luma, int gain = 100, int lift = 0) {
    std::vector<uint8_t> samples(f.frame_bytes(), 0);
    const int shift = f.depth - 8;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            int v = (luma(x, y) * gain / 100 + lift) << shift;
            v = std::min(v, (1 << f.depth) - 1);
            const size_t i = size_t(y) * size_t(f.width) + size_t(x);
            if (f.bytes_per_sample() == 1) {
                samples[i] = uint8_t(v);
            } else {
                samples[2 * i] = uint8_t(v);
                samples[2 * i + 1] = uint8_t(v >> 8);
            }
        }
    return samples;
}

int stripes(int x, int) { return 40 + (x / 7 % 2) * 120; }
int bands(int, int y) { return 30 + (y * 5 % 160); }
int checks(int x, int y) { return ((x / 9 + y / 5) % 3) * 60 + 20; }

shot_measure measure(const frame_format& f, const std::vector<uint8_t>& samples) {
    shot_measure m;
    measure_frame(samples.data(), f, m);
    return m;
}

TEST(shot_measure, sees_a_new_picture_but_not_a_flash_at_every_depth_and_layout) {
    const chroma_layout layouts[] = {chroma_layout::c420, chroma_layout::mono, chroma_layout::c444};
    for (int depth : {8, 10, 16})
        for (chroma_layout layout : layouts) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", layout " +
                         std::to_string(int(layout)));
            const frame_format f = format_of(200, 90, layout, depth);
            const shot_measure a = measure(f, frame(f, stripes));
            EXPECT_EQ(measure_distance(a, a), 0);
            // Brighter and of more contrast, as under a flash: nearly the same.
            EXPECT_LT(measure_distance(a, measure(f, frame(f, stripes, 140, 50))), 20);
            // Another picture: far.
            EXPECT_GT(measure_distance(a, measure(f, frame(f, bands))), 200);
            EXPECT_GT(measure_distance(a, measure(f, frame(f, checks))), 200);
        }
}

TEST(shot_measure, takes_pictures_smaller_than_its_grid) {
    const frame_format f = format_of(5, 3, chroma_layout::c420, 8);
    const shot_measure a =
        measure(f, frame(f, [](int x, int y) { return 40 + (x + y) % 2 * 150; }));
    EXPECT_EQ(a.cell_count, 15);
    const shot_measure b = measure(f, frame(f, [](int x, int) { return 40 + x % 2 * 150; }));
    EXPECT_GT(measure_distance(a, b), 100);
}

// The decision on sequences of pictures: a letter per frame. A, B, C are
// pictures; M a picture in fast motion, a step further each time. The
// others are one-frame glitches of the last picture: F a flash of it, R it
// mirrored, D it with a band of C across its middle third (of A if it is
// C); W a white frame, K a black one.
struct decision_case {
    const char* name;
    const char* frames;
    std::vector<int> cuts;
};

void PrintTo(const decision_case& c, std::ostream* os) { *os << c.frames; }

class cut_decision : public testing::TestWithParam<decision_case> {};

TEST_P(cut_decision, finds_the_cuts) {
    const frame_format f = format_of(160, 90, chroma_layout::c420, 8);
    using picture = std::function<int(int, int)>;
    cut_detector detector;
    std::vector<int> found;
    picture last = stripes;
    char last_letter = 'A';
    int steps = 0;
    for (const char* c = GetParam().frames; *c != '\0'; ++c) {
        picture p;
        switch (*c) {
        case 'A': p = stripes; break;
        case 'B': p = bands; break;
        case 'C': p = checks; break;
        case 'M': p = [t = steps++](int x, int y) { return checks(x + 2 * t, y); }; break;
        case 'R': p = [last](int x, int y) { return last(159 - x, y); }; break;
        case 'D':
            p = [last, other = last_letter == 'C' ? picture(stripes) : picture(checks)](
                    int x, int y) { return y >= 30 && y < 60 ? other(x, y) : last(x, y); };
            break;
        case 'W': p = [](int, int) { return 235; }; break;
        case 'K': p = [](int, int) { return 16; }; break;
        default: break;
        }
        const std::vector<uint8_t> samples = *c == 'F' ? frame(f, last, 150, 70) : frame(f, p);
        if (std::string("ABCM").find(*c) != std::string::npos) {
            last = p;
            last_letter = *c;
        }
        if (const std::optional<int> cut = detector.add(measure(f, samples))) found.push_back(*cut);
    }
    for (const int cut : detector.finish()) found.push_back(cut);
    EXPECT_EQ(found, GetParam().cuts);
}

INSTANTIATE_TEST_SUITE_P(
    sequences, cut_decision,
    testing::Values(
        decision_case{"one_shot", "AAAAAA", {}}, decision_case{"one_cut", "AAAABBBB", {4}},
        decision_case{"cut_at_frame_1", "BAAAAA", {1}},
        decision_case{"cut_at_the_last_frame", "AAAAAB", {5}},
        decision_case{"cuts_two_frames_apart", "AAABBCCC", {3, 5}},
        decision_case{"second_cut_two_frames_after_a_cut_after_motion", "MMMMMMBBCCCC", {6, 8}},
        decision_case{"flash_frame", "AAAFAAA", {}}, decision_case{"flash_burst", "BBBFFFBBB", {}},
        decision_case{"white_frame", "AAAWAAA", {}}, decision_case{"black_frame", "AAAKAAA", {}},
        decision_case{"mirrored_frame", "AAARAAA", {}}, decision_case{"band_frame", "BBBDBBB", {}},
        decision_case{"glitch_in_motion", "MMMMRMMMM", {}},
        decision_case{"one_odd_frame_is_taken_for_a_flash", "AAABAAA", {}},
        decision_case{"white_three_before_a_cut", "AAAAWAABBBB", {7}},
        decision_case{"black_two_before_a_cut", "AAAAAKABBBB", {7}},
        decision_case{"white_just_before_a_cut", "AAAAAAWBBBB", {7}},
        decision_case{"black_just_after_a_cut", "AAAAAAABKBBB", {7}},
        decision_case{"one_frame_shot_is_taken_for_a_glitch", "AAAACBBBB", {5}},
        decision_case{"a_single_frame", "A", {}}, decision_case{"two_frames", "AB", {1}},
        decision_case{"three_frames", "AAB", {2}}),
    [](const testing::TestParamInfo<decision_case>& info) { return info.param.name; });

TEST(cut_decision, finds_fewer_cuts_at_lower_sensitivity) {
    const frame_format f = format_of(160, 90, chroma_layout::c420, 8);
    // Two pictures that differ in part only: the left half changes.
    auto half = [](int x, int y) { return x < 80 ? bands(x, y) : stripes(x, y); };
    auto count = [&](int sensitivity) {
        cut_detector detector(sensitivity);
        int cuts = 0;
        for (int i = 0; i < 8; ++i)
            cuts += detector.add(measure(f, i < 4 ? frame(f, stripes) : frame(f, half))) ? 1 : 0;
        return cuts + int(detector.finish().size());
    };
    EXPECT_EQ(count(100), 1);
    EXPECT_EQ(count(0), 0);
}

}  // namespace
}  // namespace cli
