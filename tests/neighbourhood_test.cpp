// The neighbourhood as the plug-in and the tool both take it: which frames
// are placed, what is asked about keyframes and when, and which frames take
// the places of the sum. Shots bound it as the clip's ends do, keyframes leave
// the places taken; the editor's side of the same choice is in
// frame_processing_test and keyframe_rule_test.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "nr/neighbourhood.h"

namespace test {
namespace {

// Places and keyframe questions, in one record, so that their order shows.
class recording_clip final : public nr::neighbour_placer, public nr::keyframe_query {
public:
    recording_clip(std::set<int> keyframes, std::set<int> unavailable)
        : keyframes_(std::move(keyframes)), unavailable_(std::move(unavailable)) {}

    bool place(int n) override {
        events.push_back("place " + std::to_string(n));
        return unavailable_.count(n) == 0;
    }
    bool is_keyframe(int n) override {
        events.push_back("keyframe? " + std::to_string(n));
        return keyframes_.count(n) != 0;
    }

    std::vector<std::string> events;

private:
    std::set<int> keyframes_;
    std::set<int> unavailable_;
};

struct neighbourhood_case {
    const char* what;
    int frame, neighbours;
    nr::frame_range selected;
    nr::frame_range shot;
    int frame_n;
    std::set<int> keyframes;  // none: the keyframe rule is off
    std::set<int> unavailable;
    std::vector<int> placed;  // in order
    std::vector<int> asked;   // keyframe questions, in order, after every placement
    std::vector<int> summed;  // in order
};

void PrintTo(const neighbourhood_case& c, std::ostream* os) { *os << c.what; }

class neighbour_choice : public testing::TestWithParam<neighbourhood_case> {};

TEST_P(neighbour_choice, places_asks_and_sums_in_order) {
    const neighbourhood_case& c = GetParam();
    recording_clip clip(c.keyframes, c.unavailable);
    nr::neighbour_bounds bounds;
    bounds.selected = c.selected;
    bounds.shot = c.shot;
    bounds.frame_n = c.frame_n;
    if (!c.keyframes.empty()) bounds.keyframes = &clip;

    int summed[nr::MAX_SUMMED_FRAMES - 1];
    const int count = nr::choose_neighbours(c.frame, c.neighbours, bounds, clip, summed);

    std::vector<std::string> expected;
    for (int n : c.placed) expected.push_back("place " + std::to_string(n));
    for (int n : c.asked) expected.push_back("keyframe? " + std::to_string(n));
    EXPECT_EQ(clip.events, expected);
    EXPECT_EQ(std::vector<int>(summed, summed + count), c.summed);
}

constexpr nr::frame_range WHOLE{0, 99};
constexpr nr::frame_range NO_SHOTS{INT_MIN, INT_MAX};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    cases, neighbour_choice,
    testing::Values(
        neighbourhood_case{"everything within reach", 10, 4, WHOLE, NO_SHOTS, 100, {}, {},
                           {9, 11, 8, 12, 7, 13, 6, 14}, {}, {11, 12, 13, 14, 9, 8}},
        // 13 and 14 are in another shot: 7 gets the place one of them would have taken.
        neighbourhood_case{"a shot gives its places to frames of its own", 10, 4, WHOLE,
                           {7, 12}, 100, {}, {}, {9, 11, 8, 12, 7}, {}, {11, 12, 9, 8, 7}},
        // The same frames cut off by keyframes at 7 and 13: 13 and 14 keep their places.
        neighbourhood_case{"keyframes leave their places taken", 10, 4, WHOLE, NO_SHOTS, 100,
                           {7, 13}, {}, {9, 11, 8, 12, 7, 13, 6, 14}, {10, 9, 11, 8, 12, 7, 13},
                           {11, 12, 9, 8}},
        neighbourhood_case{"the nearer of the selection's and the shot's ends bounds", 10, 3,
                           {8, 30}, {0, 11}, 100, {}, {}, {9, 11, 8}, {}, {11, 9, 8}},
        neighbourhood_case{"a frame that cannot be placed keeps its place", 10, 4, WHOLE,
                           NO_SHOTS, 100, {}, {11}, {9, 11, 8, 12, 7, 13, 6, 14}, {},
                           {12, 13, 14, 9, 8}},
        // Frames 12 and 13 lie past the clip's end: never asked about, never cleared.
        neighbourhood_case{"the keyframe rule stops at the clip's end", 10, 3, WHOLE, NO_SHOTS,
                           12, {11}, {}, {9, 11, 8, 12, 7, 13}, {10, 9, 11, 8, 7},
                           {12, 13, 9, 8, 7}}),
    test::named_by([](const auto& c) { return c.what; }));
// clang-format on

}  // namespace
}  // namespace test
