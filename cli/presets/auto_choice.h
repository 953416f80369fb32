// --preset auto: the setting with the least estimated error on the first
// frames, chosen among the candidates for their noise and the steps beside
// the best of them, the controls given explicitly kept as given.
#pragma once

#include <array>
#include <string>

#include "cli/input/frame_input.h"
#include "cli/pipeline/pipeline.h"
#include "cli/presets/noise_estimate.h"
#include "cli/presets/preset_table.h"

namespace cli {

struct auto_choice {
    setting chosen;
    // "noise Y 4.93 Cb 2.10 Cr 2.05, motion 0.41 (8-bit codes, 13 frames);
    // estimated squared error of the candidates ..., then N steps to E",
    // the line's part before the options chosen.
    std::string summary;
};

// `given` holds the controls as the options left them; those marked given
// are never changed. Reads the first frames ahead through `reader`.
auto_choice choose_automatically(frame_input& reader, const pipeline_settings& run,
                                 const setting& given,
                                 const std::array<bool, nr::TRACK_COUNT>& track_given,
                                 const std::array<bool, nr::CHECK_COUNT>& check_given);

// The frames the noise estimate reads, read ahead through `reader`.
noise_estimate first_frames_noise(frame_input& reader);

// "Y 4.93 Cb 2.10 Cr 2.05, motion 0.41"
std::string noise_figures(const noise_estimate& e);

}  // namespace cli
