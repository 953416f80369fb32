// The spatial pre-filter's windows, each described once: the "2D_Mode"
// slider's range, the tool's --spatial names, the plain and the vector
// passes' shapes and their dispatch, and the vector kernels' limits all read
// WINDOWS.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace nr {

// Each window's number is its slider position.
enum class spatial_window : int {
    none = 0,      // no spatial pass: the picture as it is
    vertical = 1,  // the pixels above and below
    square_3x3 = 2,
    square_5x5 = 3,
};

struct window_shape {
    spatial_window window;
    std::string_view name;  // the tool's name for it
    // The window: rows -radius_y .. radius_y and columns -radius_x ..
    // radius_x around the pixel, cut at the picture's edges.
    int radius_y, radius_x;
    // Whether the pixel is a position of its own window, and so, in the
    // plain blend, counts twice: as the centre (weight 1) and as a window
    // pixel. Otherwise the centre's row is left out of the window and the
    // plain blend weighs the centre 2.
    bool centre_counts_twice;
    int positions;  // pixels in the whole window
};

constexpr window_shape WINDOWS[] = {
    {spatial_window::none, "none", 0, 0, false, 0},
    {spatial_window::vertical, "vertical", 1, 0, false, 2},
    {spatial_window::square_3x3, "3x3", 1, 1, true, 9},
    {spatial_window::square_5x5, "5x5", 2, 2, true, 25},
};
constexpr int WINDOW_COUNT = int(std::size(WINDOWS));

static_assert(
    [] {
        for (int i = 0; i < WINDOW_COUNT; ++i) {
            const window_shape& s = WINDOWS[i];
            const int rows = 2 * s.radius_y + 1 - (s.centre_counts_twice ? 0 : 1);
            if (int(s.window) != i || (i != 0 && s.positions != rows * (2 * s.radius_x + 1)))
                return false;
        }
        return WINDOWS[0].window == spatial_window::none && WINDOWS[0].positions == 0;
    }(),
    "each window sits at its number, and its positions are its rows times its columns");

// Whether `w` is one of the windows that filter (not none, nor out of range).
constexpr bool filters(spatial_window w) { return int(w) >= 1 && int(w) < WINDOW_COUNT; }

// The shape of window `w`, one that filters.
constexpr const window_shape& shape_of(spatial_window w) { return WINDOWS[int(w)]; }

// The tool's names for the windows, by number.
constexpr std::array<std::string_view, WINDOW_COUNT> WINDOW_NAMES = [] {
    std::array<std::string_view, WINDOW_COUNT> names{};
    for (int i = 0; i < WINDOW_COUNT; ++i) names[size_t(i)] = WINDOWS[i].name;
    return names;
}();

// Calls visit.template operator()<W>() when `w` is W and W a window that
// filters; returns whether it did. Only the windows that filter are compiled
// into the visit.
template <spatial_window W, class Visit>
inline bool visit_window(spatial_window w, Visit& visit) {
    if constexpr (!filters(W)) {
        return false;
    } else {
        if (w != W) return false;
        visit.template operator()<W>();
        return true;
    }
}

// Calls visit.template operator()<W>() with `w` as the constant W, when `w`
// is a window that filters; returns whether it did. The passes' dispatch,
// generated from the table.
template <class Visit>
inline bool with_window(spatial_window w, Visit&& visit) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return (visit_window<WINDOWS[I].window>(w, visit) || ...);
    }
    (std::make_index_sequence<WINDOW_COUNT>());
}

}  // namespace nr
