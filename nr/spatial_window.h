// The spatial pre-filter's windows, as the "2D_Mode" slider numbers them.
#pragma once

#include <string_view>

namespace nr {

// Each window's number is its slider position.
enum class spatial_window : int {
    none = 0,      // no spatial pass: the picture as it is
    vertical = 1,  // the pixels above and below
    square_3x3 = 2,
    square_5x5 = 3,
};
constexpr int WINDOW_COUNT = 4;

// The tool's names for the windows, by number.
constexpr std::string_view WINDOW_NAMES[WINDOW_COUNT] = {"none", "vertical", "3x3", "5x5"};

// Whether `w` is one of the windows that filter (not none, nor out of range).
constexpr bool filters(spatial_window w) { return int(w) >= 1 && int(w) < WINDOW_COUNT; }

}  // namespace nr
