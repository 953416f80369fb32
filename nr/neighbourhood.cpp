/*
 * Picks the neighbour frames a frame is averaged with. All candidates inside the selection and
 * shot bounds are placed first, alternating behind and ahead. Only then is the keyframe stretch
 * asked for. Places go to forward candidates before backward ones.
 */
#include "nr/neighbourhood.h"

#include <algorithm>

#include "nr/keyframe_rule.h"

namespace nr {

int choose_neighbours(int frame, int neighbours, const neighbour_bounds& bounds,
                      neighbour_placer& placer, int summed[MAX_SUMMED_FRAMES - 1]) {
    // Clamped to 0..MAX_NEIGHBOURS, which keeps every placed_at index inside `placed`.
    neighbours = reach_of(neighbours).ahead;
    // The 0 keeps backward candidates off negative frame numbers even when both ranges start
    // lower.
    const int first = std::max({bounds.selected.start, bounds.shot.start, 0});
    const int last = std::min(bounds.selected.end, bounds.shot.end);

    // Whether each neighbour was placed, by its distance from the frame.
    bool placed[2 * MAX_NEIGHBOURS + 1] = {};
    auto placed_at = [&](int n) -> bool& { return placed[n - frame + MAX_NEIGHBOURS]; };
    for (int i = 1; i <= neighbours; ++i) {
        if (frame - i >= first) placed_at(frame - i) = placer.place(frame - i);
        if (frame + i <= last) placed_at(frame + i) = placer.place(frame + i);
    }

    // Asked only now, after every frame is in place.
    keyframe_stretch stretch;
    if (bounds.keyframes != nullptr)
        stretch = find_keyframe_stretch(frame, neighbours, bounds.frame_n, *bounds.keyframes);

    int taken = 1;  // the current frame
    int count = 0;
    auto take = [&](int n) {
        // With 4 per side, F+1..F+4 and F-1, F-2 fill the six places, and F-3 and F-4 get none. A
        // candidate that failed placement or lies outside the stretch still uses up a place.
        if (taken == MAX_SUMMED_FRAMES) return;
        ++taken;
        if (placed_at(n) && stretch.keeps(n)) summed[count++] = n;
    };
    for (int j = 1; j <= neighbours; ++j)
        if (frame + j <= last) take(frame + j);
    for (int j = 1; j <= neighbours; ++j)
        if (frame - j >= first) take(frame - j);
    return count;
}

}  // namespace nr
