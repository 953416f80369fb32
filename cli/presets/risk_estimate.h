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
// Frames scored, the middle ones of those read. On few frames the estimate
// follows those frames' own noise and motion, and ranked worse on the
// quality benchmark's clips: 5 of 9 took a setting 0.68 dB short of the best
// on the film at sigma 5, and 0.19 on the handheld clip, where 9 of 13 takes
// the best or one within 0.04 dB.
constexpr int RISK_SCORED_FRAMES = 9;
// The share of the noise's deviation added to the frames the filter is run
// on (alpha below). Smaller keeps the noise the candidates are ranked at
// close to the footage's (sigma times sqrt(1 + alpha^2)); larger makes the
// estimate steadier. On the quality benchmark's 7 clips at sigma 2, 5, 10 and
// 15, auto's pick fell short of the best of its candidates by 0.017 dB on
// the mean and 0.20 at worst at 0.25 (0.015 to 0.025, and 0.20 to 0.22, over
// four draws of the noise), where Stein's estimate fell 0.048 and 0.80; at
// 0.35 by 0.035 and 0.23, at 0.5 by 0.08 and 0.58, and at 1 by 0.40 and 1.29:
// the noise is then a level too high (ranked by their error at sigma 7, the
// candidates for sigma 5 would lose 0.22 dB on the mean at 5). At 0.15 and
// 0.1 the ranking wavered from one draw to the next (0.50 and 0.71 at worst).
// A power of two, so that the noise taken back, sixteen times what is added,
// is exact.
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
    // A recorrupted pair: with z standard normal per luma sample, the filter is
    // run on y1 = y + alpha sigma z and scored against y2 = y - sigma z /
    // alpha. If the footage y is the clean picture plus Gaussian noise of
    // deviation sigma, the noises of y1 and y2 are independent, so
    // mean((f(y1)-y2)^2) less y2's noise variance, sigma^2 (1 + 1 / alpha^2),
    // estimates the error of f at y1's noise without bias, whatever f is (the
    // part sigma^2 / alpha^2 taken as the noise added came out on these
    // samples: the same for every candidate, it leaves their order as it is,
    // but its expectation would put the figures off by up to 17 times its
    // sampling error). The filter switches neighbours in and out at thresholds
    // a code or two apart at low noise, where an estimate from its response to
    // a small change of its input (Stein's) was biased: on the screen recording
    // at sigma 2 it put the weighted 3x3 window's error 0.30 too high (0.88
    // against 0.58) and took a setting 0.80 dB short of the best. y1 is not
    // rounded to whole codes: the trial is filtered at 16 bits, each code taken
    // to the 16-bit code of the same value on the filter's scale, so that
    // without the noise the output is exactly the footage's own (checked on the
    // handheld clip: every luma sample of three settings' output matched).
    //
    // The second run takes the opposite noise, -z (whose error is estimated the
    // same way), and the two estimates are averaged: that ranked as well as an
    // independent second draw (0.025 against 0.026 dB on the mean, on one draw)
    // and needs no second copy. z comes from a counter-based hash, made once
    // for every candidate. So it costs two runs of the filter on the luma of
    // the frames, run side by side when settings.threads allows, and the result
    // does not depend on settings.threads. The colour is left out: the filter's
    // luma never depends on it (noise added to the chroma too changed no
    // estimate). On whole 1920 x 1080 frames, 8-bit 4:2:0, with 8 candidates,
    // auto took 6.6 s on 1 thread and 3.5 s on 8 (medians of 7 runs on a
    // shared machine; Stein's 4.4 and 3.3: the trial's 16-bit conversions
    // have no vector code); so larger pictures are tried on a region of their
    // middle (cli/presets/trial_region.h).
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
};

}  // namespace cli
