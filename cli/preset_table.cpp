#include "cli/preset_table.h"

#include <cmath>

namespace cli {

const preset_point& auto_point(double sigma, double motion) {
    const motion_kind kind = motion >= FAST_MOTION ? motion_kind::fast : motion_kind::calm;
    const preset_point* best = nullptr;
    double best_distance = 0;
    for (const preset_point& p : PRESET_POINTS) {
        if (p.motion != motion_kind::any && p.motion != kind) continue;
        const double distance = std::abs(p.sigma - sigma);
        const bool closer =
            best == nullptr || distance < best_distance ||
            (distance == best_distance && p.motion == kind && best->motion == motion_kind::any);
        if (closer) {
            best = &p;
            best_distance = distance;
        }
    }
    return *best;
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
        add(c.value_names ? std::string(c.value_names[v - c.minimum]) : std::to_string(v));
    }
    for (const nr::check_control& c : nr::CHECK_BOXES)
        if (check[c.position] != c.initial) add(c.option);
    return text;
}

}  // namespace cli
