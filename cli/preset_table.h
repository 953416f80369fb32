// The presets and the points --preset auto chooses from, in one table: each
// row is the filter's settings for one noise level (and, where it matters,
// one kind of motion). --help, the README's preset tables and the manual page
// are written from it (cli/tests/preset_table_test.cpp holds them to it).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "nr/controls.h"
#include "nr/settings.h"

namespace cli {

// How much a clip moves, from noise_estimate::motion: a point for calm or
// fast footage only, or for either.
enum class motion_kind { any, calm, fast };

// The motion (median absolute luma difference between frames beyond the
// noise's, 8-bit codes) from which footage counts as fast.
constexpr double FAST_MOTION = 5.0;

struct preset_point {
    std::string_view name;  // the preset's name; empty: a point only auto takes
    double sigma;           // the luma noise it is for (standard deviation, 8-bit codes)
    motion_kind motion;
    std::array<int, nr::TRACK_COUNT> track;  // by nr::slider position
    std::array<int, nr::CHECK_COUNT> check;  // by nr::check_box position
};

// In order of sigma. The named rows are the presets; auto takes any row.
// The rows for sigma 2 to 15 come from bench/quality.sh: a calm row is the
// best setting it found on the calm clips the presets are chosen on (a film,
// a screen recording), a fast row the best on the handheld camera clip, and
// a preset, of the settings within 0.1 dB of the best on all three, the one
// with the lowest threshold in time (the least risk of a trail on motion).
// The rows for 0, 1 and 20 are not measured by it.
// Window 2 is 3x3, 3 is 5x5; the checks are luma_only, keyframe_bound,
// extend_threshold, weighted.
constexpr preset_point PRESET_POINTS[] = {
    {"", 0, motion_kind::any, {1, 10, 20, 20, 0, 50}, {0, 0, 0, 0}},
    {"", 1, motion_kind::any, {2, 25, 20, 20, 0, 50}, {0, 0, 0, 0}},
    {"light", 2, motion_kind::any, {4, 20, 80, 80, 2, 50}, {0, 0, 0, 0}},
    {"", 2, motion_kind::calm, {4, 20, 100, 100, 2, 50}, {0, 0, 0, 0}},
    {"", 2, motion_kind::fast, {4, 40, 10, 10, 2, 50}, {0, 0, 0, 0}},
    {"medium", 5, motion_kind::any, {4, 70, 40, 40, 2, 50}, {0, 0, 0, 0}},
    {"", 5, motion_kind::calm, {4, 60, 70, 70, 2, 50}, {0, 0, 0, 0}},
    {"", 5, motion_kind::fast, {4, 70, 10, 10, 3, 50}, {0, 0, 0, 0}},
    {"strong", 10, motion_kind::any, {3, 100, 60, 60, 3, 50}, {0, 0, 0, 0}},
    {"", 10, motion_kind::calm, {4, 100, 100, 100, 3, 50}, {0, 0, 0, 0}},
    {"", 10, motion_kind::fast, {4, 40, 10, 10, 3, 50}, {0, 0, 1, 0}},
    {"", 15, motion_kind::calm, {4, 40, 100, 100, 3, 50}, {0, 0, 1, 0}},
    {"", 15, motion_kind::fast, {4, 40, 25, 25, 3, 50}, {0, 0, 1, 0}},
    {"", 20, motion_kind::any, {4, 70, 10, 10, 3, 50}, {0, 0, 1, 0}},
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
        }
        return true;
    }(),
    "the points in order of sigma, each setting every control to a value it has");

// What --preset auto takes for footage with this luma noise and motion: of
// the rows for its kind of motion (or for any), the one whose sigma is
// nearest; at equal distance a row for its kind of motion before one for
// any, then the lower sigma.
const preset_point& auto_point(double sigma, double motion);

// The options that stand for `track` and `check`, as a user would write
// them: every slider, then the check boxes ticked, in the controls' order
// ("--neighbours 4 --threshold 70 ... --degree 50 --extend-threshold").
std::string options_for(const std::array<int, nr::TRACK_COUNT>& track,
                        const std::array<int, nr::CHECK_COUNT>& check);

}  // namespace cli
