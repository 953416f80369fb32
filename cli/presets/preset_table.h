// The presets and the candidates --preset auto tries, in one table: each row
// is the filter's settings for one noise level. --help, the manual page and
// the preset tables of the README and docs/auto.md are held to it
// (cli/tests/preset_table_test.cpp).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nr/controls.h"
#include "nr/settings.h"

namespace cli {

struct preset_point {
    std::string_view name;  // the preset's name; empty: a candidate only auto tries
    double sigma;           // the luma noise it is for (standard deviation, 8-bit codes)
    std::array<int, nr::TRACK_COUNT> track;  // by nr::slider position
    std::array<int, nr::CHECK_COUNT> check;  // by nr::check_box position
};

// In order of sigma. The named rows are the presets; auto tries every row of
// the level nearest the noise (a setting for each kind of footage) and keeps
// the one with the least estimated error. How the rows were chosen, and what
// they were measured to give: docs/auto.md.
// Window 2 is 3x3, 3 is 5x5; the checks are luma_only, keyframe_bound,
// extend_threshold, weighted.
constexpr preset_point PRESET_POINTS[] = {
    {"", 0, {1, 10, 20, 20, 0, 50}, {0, 0, 0, 0}},
    {"", 1, {2, 25, 20, 20, 0, 50}, {0, 0, 0, 0}},
    {"light", 2, {4, 20, 80, 80, 2, 50}, {0, 0, 0, 0}},
    {"", 2, {4, 40, 100, 100, 0, 50}, {0, 0, 0, 0}},
    {"", 2, {4, 20, 100, 100, 2, 50}, {0, 0, 0, 0}},
    {"", 2, {4, 20, 100, 100, 2, 50}, {0, 0, 0, 1}},
    {"", 2, {4, 20, 100, 100, 3, 50}, {0, 0, 0, 0}},
    {"", 2, {4, 40, 10, 10, 2, 50}, {0, 0, 0, 0}},
    {"", 2, {2, 20, 25, 25, 3, 50}, {0, 0, 0, 0}},
    {"", 2, {2, 40, 50, 50, 2, 50}, {0, 0, 0, 1}},
    {"medium", 5, {4, 70, 40, 40, 2, 50}, {0, 0, 0, 0}},
    {"", 5, {4, 100, 100, 100, 0, 50}, {0, 0, 0, 0}},
    {"", 5, {4, 60, 70, 60, 2, 50}, {0, 0, 0, 0}},
    {"", 5, {4, 70, 100, 100, 2, 50}, {0, 0, 0, 1}},
    {"", 5, {4, 40, 100, 100, 3, 50}, {0, 0, 0, 0}},
    {"", 5, {4, 60, 100, 100, 3, 50}, {0, 0, 0, 1}},
    {"", 5, {2, 70, 25, 25, 2, 50}, {0, 0, 0, 0}},
    {"", 5, {2, 70, 10, 10, 3, 50}, {0, 0, 0, 0}},
    {"", 5, {2, 70, 100, 100, 2, 50}, {0, 0, 0, 0}},
    {"strong", 10, {3, 100, 60, 60, 3, 50}, {0, 0, 0, 0}},
    {"", 10, {4, 100, 100, 100, 0, 50}, {0, 0, 1, 0}},
    {"", 10, {4, 100, 100, 100, 2, 50}, {0, 0, 0, 0}},
    {"", 10, {4, 40, 100, 100, 2, 50}, {0, 0, 1, 1}},
    {"", 10, {3, 100, 100, 100, 3, 50}, {0, 0, 0, 0}},
    {"", 10, {4, 100, 100, 100, 3, 50}, {0, 0, 0, 1}},
    {"", 10, {2, 40, 25, 25, 2, 50}, {0, 0, 1, 0}},
    {"", 10, {2, 40, 10, 10, 3, 50}, {0, 0, 1, 0}},
    {"", 10, {4, 40, 50, 50, 2, 50}, {0, 0, 1, 0}},
    {"", 15, {4, 100, 100, 100, 0, 50}, {0, 0, 1, 0}},
    {"", 15, {4, 40, 100, 100, 2, 50}, {0, 0, 1, 0}},
    {"", 15, {4, 40, 100, 100, 2, 80}, {0, 0, 1, 1}},
    {"", 15, {4, 40, 100, 100, 3, 50}, {0, 0, 1, 0}},
    {"", 15, {4, 40, 100, 100, 3, 50}, {0, 0, 1, 1}},
    {"", 15, {4, 100, 10, 10, 2, 50}, {0, 0, 1, 0}},
    {"", 15, {2, 40, 25, 25, 3, 50}, {0, 0, 1, 0}},
    {"", 15, {3, 50, 50, 50, 3, 50}, {0, 0, 1, 0}},
    {"", 20, {4, 70, 10, 10, 3, 50}, {0, 0, 1, 0}},
};

static_assert(
    [] {
        double sigma = -1;
        for (const preset_point& p : PRESET_POINTS) {
            if (p.sigma < sigma) return false;
            sigma = p.sigma;
            for (const nr::slider_control& c : nr::SLIDERS)
                if (p.track[c.position] < c.minimum || p.track[c.position] > c.maximum)
                    return false;
            for (int v : p.check)
                if (v != 0 && v != 1) return false;
            // A candidate twice at a level would only cost a trial more.
            for (const preset_point& q : PRESET_POINTS)
                if (&q < &p && q.sigma == p.sigma && q.track == p.track && q.check == p.check)
                    return false;
        }
        return true;
    }(),
    "the rows in order of sigma, each setting every control to a value it has, no two of a "
    "level alike");

// How --preset auto steps from the best of its candidates to the settings
// beside it, for footage none of the rows suits: the values each slider moves
// between, in order (a step is to the next or the one before); the time
// percentages move together, and --extend-threshold and --weighted are
// ticked or cleared. The quality benchmark's descent reads these lists
// (bench/quality_plan.py parses STEP_THRESHOLD, STEP_PERCENT, STEP_DEGREE).
struct auto_step {
    nr::slider::position slider;
    std::span<const int> values;
};
inline constexpr int STEP_NEIGHBOURS[] = {1, 2, 3, 4};
inline constexpr int STEP_THRESHOLD[] = {5,  10, 15, 20, 25, 30, 35, 40,
                                         45, 50, 60, 70, 80, 90, 100};
inline constexpr int STEP_PERCENT[] = {5, 10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100};
inline constexpr int STEP_WINDOW[] = {int(nr::spatial_window::none),
                                      int(nr::spatial_window::square_3x3),
                                      int(nr::spatial_window::square_5x5)};
inline constexpr int STEP_DEGREE[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
inline constexpr auto_step AUTO_STEPS[] = {
    {nr::slider::neighbours, STEP_NEIGHBOURS}, {nr::slider::threshold, STEP_THRESHOLD},
    {nr::slider::luma_percent, STEP_PERCENT},  {nr::slider::window, STEP_WINDOW},
    {nr::slider::degree, STEP_DEGREE},
};
inline constexpr nr::check_box::position AUTO_TOGGLES[] = {nr::check_box::extend_threshold,
                                                           nr::check_box::weighted};
// Rounds of steps at most; a step is taken only when it lowers the estimated
// error by more than this share of it, so the walk does not chase the
// estimate's own noise.
constexpr int AUTO_STEP_ROUNDS = 8;
constexpr double AUTO_STEP_GAIN = 0.005;
// Auto tries moving the neighbours onto the frame (--motion) only where the
// motion of the frames it reads ahead (noise_estimate::motion, 8-bit codes)
// is above this: the search costs several times the average, and a camera
// on a stand gains nothing from it (docs/auto.md).
constexpr double AUTO_MOTION_FLOOR = 2.0;

// A setting of every control: the sliders, by nr::slider position, and the
// check boxes, by nr::check_box position.
using setting = std::pair<std::array<int, nr::TRACK_COUNT>, std::array<int, nr::CHECK_COUNT>>;

// A preset's controls where the user gave none, theirs where they did.
setting under_given(const setting& given, const std::array<bool, nr::TRACK_COUNT>& track_given,
                    const std::array<bool, nr::CHECK_COUNT>& check_given,
                    const std::array<int, nr::TRACK_COUNT>& track,
                    const std::array<int, nr::CHECK_COUNT>& check);

// The settings one step from `at` (AUTO_STEPS, AUTO_TOGGLES), leaving alone
// the controls given explicitly. Steps that change nothing the filter does
// (the degree of an unweighted window, the weighting of no window) are not
// taken; a step to no window clears --weighted.
std::vector<setting> steps_from(const setting& at,
                                const std::array<bool, nr::TRACK_COUNT>& track_given,
                                const std::array<bool, nr::CHECK_COUNT>& check_given);

// The rows --preset auto tries on footage with this luma noise: every row of
// the level nearest it (at equal distance, the lower), in the table's order.
std::span<const preset_point> auto_candidates(double sigma);

// The options that stand for `track` and `check`, as a user would write
// them: every slider, then the check boxes ticked, in the controls' order
// ("--neighbours 4 --threshold 70 ... --degree 50 --extend-threshold").
std::string options_for(const std::array<int, nr::TRACK_COUNT>& track,
                        const std::array<int, nr::CHECK_COUNT>& check);

}  // namespace cli
