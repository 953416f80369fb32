// How noisy a stream is, from its first frames: the standard deviation of the
// noise in each plane and how much the picture moves, in 8-bit codes at any
// depth. --preset auto chooses its settings from these, --estimate-noise
// prints them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cli/frame/frame_format.h"

namespace cli {

// Frames looked at: enough for four pairs of neighbours, few enough to hold
// in memory before filtering begins.
constexpr int NOISE_ESTIMATE_FRAMES = 5;

struct noise_estimate {
    int frames = 0;  // frames looked at
    int planes = 0;  // 1 for mono, else 3 (Y, Cb, Cr)
    // The noise's standard deviation per plane; 0 where the plane has no
    // block to measure (a picture under 18 samples a side, or one all at the
    // codes it is clipped at).
    std::array<double, 3> sigma{};
    // How far the luma moves from one frame to the next: the root of the 8 x 8
    // blocks' median mean squared difference from the frame before, less the
    // noise's share of it (2 sigma^2). 0 for a still picture, a few codes for
    // a moving camera, more for fast motion; 0 from a single frame.
    double motion = 0;
};

// Estimates from `frames` (each a frame's samples as stored, planes in order;
// at most NOISE_ESTIMATE_FRAMES are read). In blocks of 16 x 16 samples, the
// noise shows both in a high-pass residual (the picture's texture shows there
// too) and in the difference from the same block of the frame before (where
// motion shows too). Each of the two gives an estimate, the 2nd percentile of
// its blocks' figures scaled by what that percentile is for pure Gaussian
// noise, and the lower of the two is taken: texture and motion only ever
// raise a figure, and the flattest, stillest blocks of real footage are the
// ones that show its noise. The residual and the difference are each taken
// from sample to sample and from the 2 x 2 sums, whichever reads more: noise
// an encoder has smoothed, or kept in part from the frame before, shows at
// the coarser scale. Left out are blocks touching a code the
// picture is clipped at (the ends of the range, and the lowest and highest
// codes the frames hold: a sensor that saturates at 253, limited range's 16
// and 235), since clipped noise is smaller than the noise, and, from the
// difference, blocks with a quarter the same as the frame before's (a
// repeated frame, a block an encoder skipped), which show none of it.
// Sequential arithmetic on the samples alone, so the result does not depend
// on the threads.
noise_estimate estimate_noise(const std::vector<const uint8_t*>& frames, const frame_format& f);

}  // namespace cli
