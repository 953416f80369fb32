// The cut detector on made-up pictures: the measure shrugs off brightness
// and contrast but not a change of picture, at every depth; the decision
// finds cuts and passes over odd single frames, table by table.
#include "cli/cut_detector.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

y4m_format format_of(int width, int height, chroma_layout layout, int depth) {
    y4m_format f;
    f.width = width;
    f.height = height;
    f.layout = layout;
    f.depth = depth;
    return f;
}

// A frame's samples whose luma follows `luma(x, y)` (0..255, scaled to the
// depth) through `gain` percent plus `lift`; chroma is left mid-grey.
template <class Pattern>
std::vector<uint8_t> frame(const y4m_format& f, Pattern luma, int gain = 100, int lift = 0) {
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

shot_measure measure(const y4m_format& f, const std::vector<uint8_t>& samples) {
    shot_measure m;
    measure_frame(samples.data(), f, m);
    return m;
}

TEST(shot_measure, sees_a_new_picture_but_not_a_flash_at_every_depth_and_layout) {
    const chroma_layout layouts[] = {chroma_layout::c420, chroma_layout::mono,
                                     chroma_layout::c444};
    for (int depth : {8, 10, 16})
        for (chroma_layout layout : layouts) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", layout " +
                         std::to_string(int(layout)));
            const y4m_format f = format_of(200, 90, layout, depth);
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
    const y4m_format f = format_of(5, 3, chroma_layout::c420, 8);
    const shot_measure a =
        measure(f, frame(f, [](int x, int y) { return 40 + (x + y) % 2 * 150; }));
    EXPECT_EQ(a.cell_count, 15);
    const shot_measure b = measure(f, frame(f, [](int x, int) { return 40 + x % 2 * 150; }));
    EXPECT_GT(measure_distance(a, b), 100);
}

// The decision on sequences of pictures: a letter per frame (A, B, C
// pictures; F a flash of the picture before it; W a white frame).
struct decision_case {
    const char* name;
    const char* frames;
    std::vector<int> cuts;
};

void PrintTo(const decision_case& c, std::ostream* os) { *os << c.frames; }

class cut_decision : public testing::TestWithParam<decision_case> {};

TEST_P(cut_decision, finds_the_cuts) {
    const y4m_format f = format_of(160, 90, chroma_layout::c420, 8);
    cut_detector detector;
    std::vector<int> found;
    char last = 'A';
    for (const char* c = GetParam().frames; *c != '\0'; ++c) {
        std::vector<uint8_t> samples;
        switch (*c) {
        case 'A': samples = frame(f, stripes); break;
        case 'B': samples = frame(f, bands); break;
        case 'C': samples = frame(f, checks); break;
        case 'F':
            samples = last == 'A' ? frame(f, stripes, 150, 70) : frame(f, bands, 150, 70);
            break;
        default: samples = frame(f, [](int, int) { return 235; }); break;
        }
        if (*c != 'F' && *c != 'W') last = *c;
        if (const std::optional<int> cut = detector.add(measure(f, samples))) found.push_back(*cut);
    }
    for (const int cut : detector.finish()) found.push_back(cut);
    EXPECT_EQ(found, GetParam().cuts);
}

INSTANTIATE_TEST_SUITE_P(
    sequences, cut_decision,
    testing::Values(decision_case{"one_shot", "AAAAAA", {}},
                    decision_case{"one_cut", "AAAABBBB", {4}},
                    decision_case{"cut_at_frame_1", "BAAAAA", {1}},
                    decision_case{"cut_at_the_last_frame", "AAAAAB", {5}},
                    decision_case{"cuts_two_frames_apart", "AAABBCCC", {3, 5}},
                    decision_case{"flash_frame", "AAAFAAA", {}},
                    decision_case{"flash_burst", "BBBFFFBBB", {}},
                    decision_case{"white_frame", "AAAWAAA", {}},
                    decision_case{"one_odd_frame_is_taken_for_a_flash", "AAABAAA", {}},
                    decision_case{"a_single_frame", "A", {}},
                    decision_case{"two_frames", "AB", {1}}),
    [](const testing::TestParamInfo<decision_case>& info) { return info.param.name; });

TEST(cut_decision, finds_fewer_cuts_at_lower_sensitivity) {
    const y4m_format f = format_of(160, 90, chroma_layout::c420, 8);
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
