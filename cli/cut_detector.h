// Finding hard cuts between shots as the stream passes: a small measure of
// each frame's picture, and a decision on each pair of consecutive frames
// that looks one frame ahead. Integer arithmetic only, so the same cuts are
// found on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "cli/y4m_format.h"

namespace cli {

constexpr int DEFAULT_CUT_SENSITIVITY = 50;

// A frame's luma reduced to a grid of cell means (at most 32 x 18 cells),
// levelled: each cell's distance from the picture's mean, in units of 1/256
// of the cells' mean distance from it. A change of brightness or contrast
// over the whole picture (a flash, a fade) leaves it nearly as it was; a
// change of what is shown does not.
struct shot_measure {
    static constexpr int MAX_COLUMNS = 32;
    static constexpr int MAX_ROWS = 18;
    std::array<int32_t, MAX_COLUMNS * MAX_ROWS> cells{};
    int cell_count = 0;
};

// The measure of one frame's samples (the luma plane, any depth and layout).
// Reads a few rows of each cell row, so it costs a small part of the filter.
void measure_frame(const uint8_t* samples, const y4m_format& format, shot_measure& out);

// How different two frames look: the mean absolute difference of their
// levelled cells (0 for the same picture, about 256 to 400 for unrelated ones).
int measure_distance(const shot_measure& a, const shot_measure& b);

// Decides, frame by frame, where a new shot begins. A cut at frame b needs
// the distance from b - 1 to b to be large in itself and large against the
// distances just before it and the one after it, so that motion, which
// changes every frame a little, and a single odd frame (a flash), which
// changes two distances alike, are not taken for cuts. The decision on
// frame b is made when frame b + 1 arrives, or when the stream ends.
class cut_detector {
public:
    // 0 finds only the starkest cuts, 100 the faintest (and more false ones).
    explicit cut_detector(int sensitivity = DEFAULT_CUT_SENSITIVITY);

    // Takes the next frame's measure (frames from 0, in order). Returns the
    // frame before it when that frame begins a new shot.
    std::optional<int> add(const shot_measure& m);
    // The stream has ended: decides on its last frame.
    std::optional<int> finish();

private:
    std::optional<int> decide(int next_distance);

    int threshold_;    // least distance for a cut
    int ratio_16ths_;  // least ratio of a cut's distance to its context, in 16ths
    shot_measure previous_;
    int frames_ = 0;  // measures taken
    // Distances into frames frames_-3, frames_-2 and frames_-1 (0 for
    // frames before the current shot's second, and for frames that do not exist).
    int before_ = 0, last_ = 0, pending_ = 0;
};

}  // namespace cli
