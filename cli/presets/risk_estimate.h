// How far a setting's output lies from the clean picture, estimated from the
// noisy frames alone: --preset auto tries its candidate settings on the first
// frames and keeps the one with the least estimated error.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cli/frame/frame_format.h"
#include "cli/pipeline/pipeline.h"

namespace cli {

// Frames a trial reads: the middle one has four neighbours on each side, as
// deep into a clip as the filter reaches. Every one read is held, with a
// noisy copy of its luma, and costs two runs of the filter per candidate.
constexpr int RISK_FRAMES = 13;
// Frames scored, the middle ones of those read: on fewer, the estimate
// follows those frames' own noise and motion (docs/auto.md).
constexpr int RISK_SCORED_FRAMES = 9;
// The share of the noise's deviation added to the frames the filter is run
// on (alpha below): smaller keeps the noise the candidates are ranked at
// close to the footage's, larger makes the estimate steadier (measured in
// docs/auto.md). A power of two, so that the noise taken back, sixteen times
// what is added, is exact.
constexpr double RISK_ALPHA = 0.25;

// The frames read ahead (at most RISK_FRAMES of them, taken as a clip of
// their own) on which candidate settings are tried, held once for every
// candidate, and the runs' frame memory, which every candidate's runs reuse.
class risk_trial {
public:
    risk_trial(const std::vector<const uint8_t*>& frames, const frame_format& f);

    // The mean squared error of the luma that `settings` leaves on the
    // middle frames, against the clean picture nobody has, for Gaussian
    // noise of deviation sigma * sqrt(1 + RISK_ALPHA^2) (sigma the footage's,
    // in 8-bit codes); in 8-bit codes squared.
    //
    // A recorrupted pair: with z standard normal per luma sample, the filter
    // is run on y1 = y + alpha sigma z and scored against y2 = y - sigma z /
    // alpha, whose noises are independent, so mean((f(y1)-y2)^2) less y2's
    // noise variance estimates f's error without bias, whatever f is (an
    // estimate from f's response to a small change of its input is biased
    // by the filter's thresholds). A second run takes -z and the two are
    // averaged. The luma alone is filtered, at 16 bits so that nothing is
    // rounded, and the result does not depend on settings.threads. Why each
    // choice, and what it was measured to give: docs/auto.md.
    double estimated_risk(pipeline_settings settings, double sigma);

    // What both runs of a candidate read, per frame: the footage's luma at
    // 16 bits (each code taken to the 16-bit code of its value on the
    // filter's scale, once for every candidate), and y1's.
    struct footage {
        std::vector<std::vector<uint16_t>> luma;
        std::vector<std::vector<uint16_t>> noisy_luma;
    };

private:
    void add_noise(double sigma, int threads);

    footage footage_;
    frame_format wide_format_;  // the luma alone, at 16 bits: the trial's clip
    double noise_sigma_ = -1;   // the sigma noisy_luma was made for
    // Each run's frame memory, kept for the next candidate's.
    std::array<pipeline_memory, 2> memory_;
    // Each run's motion fields (a run always reads the same frames, until
    // the noise is made again), kept for the candidates with the same
    // pre-filter: the search costs several times the average.
    std::array<motion_field_cache, 2> motion_fields_;
};

}  // namespace cli
