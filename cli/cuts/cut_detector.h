// Finding hard cuts between shots as the stream passes: a small measure of
// each frame's picture, and a decision on each pair of consecutive frames
// that looks one frame ahead. Integer arithmetic only, so the same cuts are
// found on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/frame/frame_format.h"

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
void measure_frame(const uint8_t* samples, const frame_format& format, shot_measure& out);

// How different two frames look: the mean absolute difference of their
// levelled cells (0 for the same picture, about 256 to 400 for unrelated ones).
int measure_distance(const shot_measure& a, const shot_measure& b);

// Decides, frame by frame, where a new shot begins. A cut at frame b needs
// the distance from b - 1 to b to be large in itself and well above the
// distances just before it and the one after it, so that motion, which
// changes every frame a little, and a single odd frame (a flash), which
// changes two distances alike, are not taken for cuts. One odd frame among b - 3 ... b - 1 or at
// b + 1 (a flash, a white or black frame, a band or box of another picture,
// a mirrored frame) is left out of the comparison instead of hiding the cut.
// The decision on frame b is made when frame b + LOOKAHEAD arrives, or when
// the stream ends.
class cut_detector {
public:
    // Frames read past a frame before it is decided.
    static constexpr int LOOKAHEAD = 2;

    // 0 finds only the starkest cuts, 100 the faintest (and more false ones).
    explicit cut_detector(int sensitivity = DEFAULT_CUT_SENSITIVITY);

    // Takes the next frame's measure (frames from 0, in order). Returns the
    // frame LOOKAHEAD before it when that frame begins a new shot.
    std::optional<int> add(const shot_measure& m);
    // The stream has ended: decides on its last frames, and returns those
    // that begin a new shot, in order.
    std::vector<int> finish();

private:
    // Distances kept: from frame k to the frames 1 and 2 before it.
    static constexpr int SPANS = 2;
    // Frames whose distances are kept, and measures kept.
    static constexpr int HISTORY = 8;
    static constexpr int MEASURES = SPANS + 1;

    std::optional<int> decide_next();
    bool decide(int frame) const;
    bool odd_frame(int frame) const;
    int distance(int span, int frame, int missing) const;
    // The distance from frame k - 1 to frame k, 0 when it is missing.
    int near(int k) const { return distance(1, k, 0); }

    int threshold_;    // least distance for a cut
    int ratio_16ths_;  // least ratio of a cut's distance to its context, in 16ths
    int frames_ = 0;   // measures taken
    int decided_ = 0;  // frames decided (frame 0 never begins a new shot)
    int shot_ = 0;     // the current shot's first frame
    std::array<shot_measure, MEASURES> measures_;  // of frames frames_ - MEASURES ... frames_ - 1
    // distances_[k % HISTORY][span - 1]: from frame k - span to frame k.
    std::array<std::array<int, SPANS>, HISTORY> distances_{};
};

}  // namespace cli
