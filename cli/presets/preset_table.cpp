/*
 * Implements the lookups that --preset auto makes over the preset table: it picks the rows at the
 * noise level nearest a measured sigma, lays a row's controls under the user's explicit ones,
 * lists the settings one step from a point for the search, and writes a setting back as options.
 * The functions keep no state of their own and read only the constant tables and nr's control
 * lists.
 */
#include "cli/presets/preset_table.h"

#include <algorithm>
#include <cmath>

namespace cli {

std::span<const preset_point> auto_candidates(double sigma) {
    // Strict < keeps the earlier, lower level on a tie; for sigma 3.5, levels 2 and 5 are both 1.5
    // away, so 2 wins.
    double level = PRESET_POINTS[0].sigma;
    for (const preset_point& p : PRESET_POINTS)
        if (std::abs(p.sigma - sigma) < std::abs(level - sigma)) level = p.sigma;
    // This scan always stops because level is some row's sigma, and sorted rows keep each level
    // contiguous.
    const preset_point* first = std::begin(PRESET_POINTS);
    while (first->sigma != level) ++first;
    const preset_point* last = first;
    while (last != std::end(PRESET_POINTS) && last->sigma == level) ++last;
    return {first, last};
}

std::string options_for(const std::array<int, nr::TRACK_COUNT>& track,
                        const std::array<int, nr::CHECK_COUNT>& check) {
    std::string text;
    auto add = [&](std::string_view word) {
        text += std::string(text.empty() ? "" : " ") + std::string(word);
    };
    for (const nr::slider_control& c : nr::SLIDERS) {
        const int v = track[c.position];
        add(c.option);
        // Sliders with value names print the name at v - c.minimum, others the number.
        add(c.value_names ? std::string(c.value_names[v - c.minimum]) : std::to_string(v));
    }
    // A check box is written only where it differs from the control's initial value.
    for (const nr::check_control& c : nr::CHECK_BOXES)
        if (check[c.position] != c.initial) add(c.option);
    return text;
}

setting under_given(const setting& given, const std::array<bool, nr::TRACK_COUNT>& track_given,
                    const std::array<bool, nr::CHECK_COUNT>& check_given,
                    const std::array<int, nr::TRACK_COUNT>& track,
                    const std::array<int, nr::CHECK_COUNT>& check) {
    setting out = given;
    for (int t = 0; t < nr::TRACK_COUNT; ++t)
        if (!track_given[size_t(t)]) out.first[size_t(t)] = track[size_t(t)];
    for (int c = 0; c < nr::CHECK_COUNT; ++c)
        if (!check_given[size_t(c)]) out.second[size_t(c)] = check[size_t(c)];
    return out;
}

std::vector<setting> steps_from(const setting& at,
                                const std::array<bool, nr::TRACK_COUNT>& track_given,
                                const std::array<bool, nr::CHECK_COUNT>& check_given) {
    std::vector<setting> out;
    const auto& [track, check] = at;
    const bool window = track[nr::slider::window] != int(nr::spatial_window::none);
    for (const auto_step& s : AUTO_STEPS) {
        if (track_given[s.slider]) continue;
        if (s.slider == nr::slider::degree && !(window && check[nr::check_box::weighted])) continue;
        // A value missing from the step list leaves here at end, so that slider gets no steps.
        const auto here = std::find(s.values.begin(), s.values.end(), track[s.slider]);
        for (int by : {-1, 1}) {
            // For threshold 70, at index 11, the neighbours are index 10 (60) and 12 (80); at a
            // list's ends only one side exists.
            const std::ptrdiff_t i = here - s.values.begin() + by;
            if (here == s.values.end() || i < 0 || i >= std::ssize(s.values)) continue;
            setting next = at;
            next.first[s.slider] = s.values[size_t(i)];
            // The time percentages move together.
            if (s.slider == nr::slider::luma_percent && !track_given[nr::slider::chroma_percent])
                next.first[nr::slider::chroma_percent] = s.values[size_t(i)];
            if (next.first[nr::slider::window] == int(nr::spatial_window::none) &&
                !check_given[nr::check_box::weighted])
                next.second[nr::check_box::weighted] = 0;
            out.push_back(next);
        }
    }
    for (nr::check_box::position c : AUTO_TOGGLES) {
        if (check_given[c]) continue;
        if (c == nr::check_box::weighted && !window) continue;
        setting next = at;
        // A toggle flips 0 and 1.
        next.second[c] = 1 - check[c];
        out.push_back(next);
    }
    return out;
}

}  // namespace cli
