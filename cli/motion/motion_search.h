// Where each part of the current frame lies in a neighbouring frame: a
// vector per cell of MOTION_CELL x MOTION_CELL pixels, found on 8-bit
// proxies of the pre-filtered luma, coarse to fine on a pyramid of halved
// pictures. Each cell is matched by the SAD_BLOCK window centred on it, so
// that neighbouring cells' windows overlap by half; a cell's cost is the sum
// of absolute differences plus a charge for each pixel its vector strays
// from what the cells around it say, which keeps the field smooth where the
// picture is flat or noisy and the sums cannot tell vectors apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/motion/sad.h"
#include "nr/pixel.h"

namespace cli {

struct motion_vector {
    int x = 0, y = 0;  // pixels of the vector's level, from the current frame to the neighbour
    friend bool operator==(const motion_vector&, const motion_vector&) = default;
};

constexpr int MOTION_CELL = SAD_BLOCK / 2;
// Levels of the pyramid at most: the coarsest, an eighth of the picture's
// size, is searched over +-MOTION_COARSE_RANGE of its pixels, so vectors
// reach about 70 pixels at full size.
constexpr int MOTION_LEVELS = 4;
constexpr int MOTION_COARSE_RANGE = 8;
// The cost of a vector: its block's sum of absolute differences plus this
// much per pixel (in x and y, at the vector's level) of distance from the
// cells' prediction.
constexpr uint32_t MOTION_SMOOTHNESS = 16;
// And a charge for leaving the prediction at all, MOTION_LEAVE_SHARE / 256
// of the prediction's own sum. Where the picture is flat and noisy the sums
// of the vectors around the right one differ by the noise alone, a few
// percent of the sum; vectors taken on that wander from frame to frame, each
// frame then averages other noisy pixels, and flat areas shimmer. Scaled to
// the sum, the charge follows the noise without an estimate of it, and a
// vector that matches clearly better (a moving edge, texture) still wins.
constexpr uint32_t MOTION_LEAVE_SHARE = 32;
constexpr uint32_t leave_charge(uint32_t prediction_sum) {
    return uint32_t((uint64_t(prediction_sum) * MOTION_LEAVE_SHARE) >> 8);
}
// Pixels around each level, the edge repeated: windows of the edge cells
// and vectors pointing out of the picture read there.
constexpr int PYRAMID_PAD = 48;

struct pyramid_level {
    int w = 0, h = 0;
    int stride = 0;          // bytes from one padded row to the next
    size_t origin = 0;       // the offset of pixel (0, 0) in the pyramid
    int cols = 0, rows = 0;  // cells
};

// Where the levels of a picture's pyramid lie in one buffer of `bytes`.
struct pyramid_layout {
    pyramid_layout() = default;
    pyramid_layout(int w, int h);
    int levels = 0;
    pyramid_level level[MOTION_LEVELS];
    size_t bytes = 0;
};

// Fills `pyramid` (layout.bytes) from the luma of `picture` (row stride
// `stride`, the layout's size): level 0 is the luma in 8-bit codes, each
// next level the rounded mean of 2 x 2 pixels of the one before.
void build_pyramid(const nr::pixel_yc* picture, int stride, const pyramid_layout& layout,
                   uint8_t* pyramid);

// The vectors from one frame to one neighbour, at every level: those each
// level's search found, and those after the level's smoothing, from which
// the next level starts.
struct motion_field {
    void reset(const pyramid_layout& layout);
    // The result: a vector per cell of the full-size picture, row by row.
    const motion_vector* cells() const { return smoothed[0].data(); }

    std::vector<motion_vector> searched[MOTION_LEVELS];
    std::vector<motion_vector> smoothed[MOTION_LEVELS];
};

// The search runs in steps, two per level from the coarsest (the search,
// then the smoothing). A step reads only what earlier steps wrote, so its
// cell rows can be shared among threads in any way with the same result.
int motion_steps(const pyramid_layout& layout);
int motion_step_rows(const pyramid_layout& layout, int step);  // its cell rows
void run_motion_step(const pyramid_layout& layout, const uint8_t* current, const uint8_t* neighbour,
                     int step, int row_begin, int row_end, motion_field& field, sad_kernel sad);

// Every step, on the calling thread.
void search_motion(const pyramid_layout& layout, const uint8_t* current, const uint8_t* neighbour,
                   motion_field& field, sad_kernel sad = active_sad_kernel());

}  // namespace cli
