// How far a setting's output lies from the clean picture, estimated from the
// noisy frames alone: --preset auto tries its candidate settings on the first
// frames and keeps the one with the least estimated error.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/pipeline.h"
#include "cli/y4m_format.h"

namespace cli {

// Frames a trial reads: the middle ones have four neighbours on each side,
// as deep into a clip as the filter reaches.
constexpr int RISK_FRAMES = 9;
// Frames scored, the middle ones of those read.
constexpr int RISK_SCORED_FRAMES = 5;
// The step of the nudged copy, in 8-bit codes. The output is whole codes, so
// a nudge of one code is the finest the divergence can be measured at; a
// larger step smooths over the thresholds, which the filter's choices jump
// at, and measured worse on the quality benchmark's clips (2 and 4 codes).
constexpr int RISK_STEP = 1;

// The mean squared error of the luma that `settings` leaves on the middle
// frames of `frames` (at most RISK_FRAMES, taken as a clip of their own),
// against the clean picture nobody has, for Gaussian noise of deviation
// `sigma` (8-bit codes); in 8-bit codes squared. It is Stein's unbiased risk
// estimate: the squared change the filter makes, less the noise's variance,
// plus twice the variance times the filter's divergence, the mean change of
// each output sample per unit change of its own input; the divergence is
// measured by filtering a copy of the frames whose luma is nudged by
// RISK_STEP up or down at random (a fixed sequence, the same for every
// setting and run) and comparing the two outputs. So it costs two runs of
// the filter on the frames. The result does not depend on settings.threads.
double estimated_risk(const std::vector<const uint8_t*>& frames, const y4m_format& f,
                      pipeline_settings settings, double sigma);

}  // namespace cli
