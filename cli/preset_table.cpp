/*
 * Picks the table rows nearest a noise level and writes settings back as options.
 */
#include "cli/preset_table.h"

#include <cmath>

namespace cli {

std::span<const preset_point> auto_candidates(double sigma) {
    double level = PRESET_POINTS[0].sigma;
    // Strict less-than keeps the earlier row on a tie: 3.5 takes sigma 2, not 5.
    for (const preset_point& p : PRESET_POINTS)
        if (std::abs(p.sigma - sigma) < std::abs(level - sigma)) level = p.sigma;
    const preset_point* first = std::begin(PRESET_POINTS);
    while (first->sigma != level) ++first;
    // Rows of one sigma are contiguous, since the table is in sigma order.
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
    // Named values are indexed from the slider's minimum.
    for (const nr::slider_control& c : nr::SLIDERS) {
        const int v = track[c.position];
        add(c.option);
        add(c.value_names ? std::string(c.value_names[v - c.minimum]) : std::to_string(v));
    }
    // Only boxes differing from their initial state are written.
    for (const nr::check_control& c : nr::CHECK_BOXES)
        if (check[c.position] != c.initial) add(c.option);
    return text;
}

}  // namespace cli
