// How far a setting's output lies from the clean picture, estimated from the
// noisy frames alone: --preset auto tries its candidate settings on the first
// frames and keeps the one with the least estimated error.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/pipeline.h"
#include "cli/y4m_format.h"

namespace cli {

// Frames a trial reads: the middle one has four neighbours on each side, as
// deep into a clip as the filter reaches. Every one read is held twice (as
// read and nudged) and costs two runs of the filter per candidate.
constexpr int RISK_FRAMES = 13;
// Frames scored, the middle ones of those read. On few frames the estimate
// follows those frames' own noise and motion, and ranked worse on the
// quality benchmark's clips: 5 of 9 took a setting 0.68 dB short of the best
// on the film at sigma 5, and 0.19 on the handheld clip, where 9 of 13 takes
// the best or one within 0.04 dB.
constexpr int RISK_SCORED_FRAMES = 9;
// The step of the nudged copy, in 8-bit codes. The output is whole codes, so
// a nudge of one code is the finest the divergence can be measured at; a
// larger step smooths over the thresholds, which the filter's choices jump
// at, and measured worse on the quality benchmark's clips (2 and 4 codes).
constexpr int RISK_STEP = 1;

// The frames read ahead (at most RISK_FRAMES of them, taken as a clip of
// their own) on which candidate settings are tried, held once for every
// candidate: as read, and with the luma nudged by RISK_STEP up or down at
// random (a fixed sequence, the same for every run); and the runs' frame
// memory, which every candidate's runs reuse.
class risk_trial {
public:
    risk_trial(const std::vector<const uint8_t*>& frames, const y4m_format& f);

    // The mean squared error of the luma that `settings` leaves on the
    // middle frames, against the clean picture nobody has, for Gaussian
    // noise of deviation `sigma` (8-bit codes); in 8-bit codes squared. It is
    // Stein's unbiased risk estimate: the squared change the filter makes,
    // less the noise's variance, plus twice the variance times the filter's
    // divergence, the mean change of each output sample per unit change of
    // its own input, measured by filtering the nudged copy too and comparing
    // the two outputs. So it costs two runs of the filter on the frames, run
    // side by side when settings.threads allows. The result does not depend
    // on settings.threads.
    double estimated_risk(pipeline_settings settings, double sigma);

private:
    y4m_format format_;
    std::vector<const uint8_t*> plain_;
    std::vector<std::vector<uint8_t>> nudged_frames_;
    std::vector<const uint8_t*> moved_;
    // Each run's frame memory and its output's luma, kept for the next
    // candidate's.
    pipeline_memory plain_memory_, moved_memory_;
    std::vector<uint8_t> plain_luma_, moved_luma_;
};

}  // namespace cli
