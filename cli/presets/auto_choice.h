// --preset auto: the setting with the least estimated error on the first
// frames, chosen among the candidates for their noise and the steps beside
// the best of them, the controls given explicitly kept as given.
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "cli/input/frame_input.h"
#include "cli/pipeline/pipeline.h"
#include "cli/presets/noise_estimate.h"
#include "cli/presets/preset_table.h"
#include "cli/presets/risk_estimate.h"

namespace cli {

// The frames a choice is made on, read ahead from the first it applies to.
constexpr int CHOICE_FRAMES = std::max(NOISE_ESTIMATE_FRAMES, RISK_FRAMES);

struct auto_choice {
    setting chosen;
    bool motion = false;   // the neighbours moved onto the frame (--motion)
    noise_estimate noise;  // the noise the choice was made for
    // "noise Y 4.93 Cb 2.10 Cr 2.05, motion 0.41 (8-bit codes, 13 frames);
    // estimated squared error of the candidates ..., then N steps to E",
    // the line's part before the options chosen.
    std::string summary;
};

// `given` holds the controls as the options left them; those marked given
// are never changed. Reads the first frames ahead through `reader`. With
// `noise_before`, the noise measured on earlier frames of the same shot, a
// plane's noise is the lower of that and the frames' own: a camera that
// starts to move keeps its noise, and motion and texture only ever raise
// the estimate. With `try_motion` (and run.motion not set), the best
// setting found is tried with the neighbours moved onto the frame too, when
// the frames move at all (AUTO_MOTION_FLOOR), and steps on from there with
// them when that lowers the estimate; otherwise run.motion holds for every
// trial.
auto_choice choose_automatically(frame_input& reader, const pipeline_settings& run,
                                 const setting& given,
                                 const std::array<bool, nr::TRACK_COUNT>& track_given,
                                 const std::array<bool, nr::CHECK_COUNT>& check_given,
                                 const noise_estimate* noise_before = nullptr,
                                 bool try_motion = false);

// The frames the noise estimate reads, read ahead through `reader`.
noise_estimate first_frames_noise(frame_input& reader);

// "Y 4.93 Cb 2.10 Cr 2.05, motion 0.41"
std::string noise_figures(const noise_estimate& e);

}  // namespace cli
