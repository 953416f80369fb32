// The filter's controls, each described once: the six sliders and four check
// boxes of the editor's settings window, which the tool offers as options.
// The filter record, the settings derivation, the tool's parser and its
// --help, and the tests all read these tables.
//
// The labels are written here once, as text. Every translation unit holds
// its own copy of the tables (namespace-scope constexpr, so internal
// linkage, never inline), and each renders the labels in its own execution
// character set: the filter record's translation unit is compiled with the
// editor's code page 932, so there they are Shift_JIS bytes; elsewhere UTF-8.
#pragma once

#include <array>
#include <string_view>

#include "nr/spatial_window.h"

namespace nr {

constexpr int TRACK_COUNT = 6;
constexpr int CHECK_COUNT = 4;
constexpr int MAX_NEIGHBOURS = 4;

// Positions in the editor's `track` array.
namespace slider {
enum position : int { neighbours, threshold, luma_percent, chroma_percent, window, degree };
}
// Positions in the editor's `check` array.
namespace check_box {
enum position : int { luma_only, keyframe_bound, extend_threshold, weighted };
}

struct slider_control {
    slider::position position;
    const char* label;  // as the editor shows it
    int minimum, maximum, initial;
    std::string_view option;      // the tool's option that sets it
    std::string_view value_name;  // how --help calls the option's value
    std::string_view help;        // what --help says, before the range and default
    // Names the tool also takes for each value, from the minimum; or none.
    const std::string_view* value_names = nullptr;
};

struct check_control {
    check_box::position position;
    const char* label;  // as the editor shows it
    int initial;
    std::string_view option;  // the tool's option that ticks it
    std::string_view help;    // what --help says
};

constexpr slider_control SLIDERS[TRACK_COUNT] = {
    {slider::neighbours, "ﾌﾚｰﾑ", 0, MAX_NEIGHBOURS, 2, "--neighbours", "N",
     "frames taken on each side"},
    {slider::threshold, "しきい値", 0, 100, 50, "--threshold", "T",
     "base threshold, in steps of 5 of the 0-4096 scale"},
    {slider::luma_percent, "Y3D係数%", 0, 100, 20, "--luma-percent", "P",
     "luma threshold in time, percent of the base"},
    {slider::chroma_percent, "C3D係数%", 0, 100, 20, "--chroma-percent", "P",
     "colour threshold in time, percent of the base"},
    {slider::window, "2D_Mode", 0, WINDOW_COUNT - 1, int(spatial_window::none), "--spatial", "M",
     "spatial window", WINDOW_NAMES.data()},
    {slider::degree, "2DNR度", 0, 100, 50, "--degree", "D", "spatial strength for --weighted"},
};

constexpr check_control CHECK_BOXES[CHECK_COUNT] = {
    {check_box::luma_only, "色は処理しない", 0, "--luma-only",
     "filter luma only; colour leaves as it came"},
    {check_box::keyframe_bound, "ｷｰﾌﾚｰﾑ間でVelmora", 0, "--keyframe-bound",
     "do not average across keyframes"},
    {check_box::extend_threshold, "しきい値拡張", 0, "--extend-threshold",
     "base threshold times 4"},
    {check_box::weighted, "2DNR度有効", 0, "--weighted", "spatial windows weighted by --degree"},
};

// Each control sits in its table at its own position.
static_assert([] {
    for (int i = 0; i < TRACK_COUNT; ++i)
        if (SLIDERS[i].position != i) return false;
    for (int i = 0; i < CHECK_COUNT; ++i)
        if (CHECK_BOXES[i].position != i) return false;
    return true;
}());

// The controls as the editor first shows them. Numbers only, the same in
// every translation unit, so these may be one (inline) object each.
inline constexpr std::array<int, TRACK_COUNT> INITIAL_TRACK = [] {
    std::array<int, TRACK_COUNT> track{};
    for (int i = 0; i < TRACK_COUNT; ++i) track[i] = SLIDERS[i].initial;
    return track;
}();
inline constexpr std::array<int, CHECK_COUNT> INITIAL_CHECK = [] {
    std::array<int, CHECK_COUNT> check{};
    for (int i = 0; i < CHECK_COUNT; ++i) check[i] = CHECK_BOXES[i].initial;
    return check;
}();

}  // namespace nr
