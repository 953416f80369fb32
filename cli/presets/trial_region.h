// The part of the frames read ahead that --preset auto tries its settings on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/frame/frame_format.h"

namespace cli {

// Luma samples a trial frame holds at most. Auto runs the filter some thirty
// to a hundred times on the frames read ahead (twice for each setting it
// tries); on larger pictures it tries them on a region of the middle of this
// size, which holds plenty of samples for the estimate and keeps the
// start-up of a 1080p clip to a few seconds. The quality benchmark's clips
// are no larger, so they are tried whole.
constexpr std::size_t TRIAL_SAMPLES = 640 * 480;

// The frames as they are when they hold at most TRIAL_SAMPLES luma samples;
// otherwise a copy of the middle of each, of the picture's shape, with its
// edges on whole chroma samples.
class trial_region {
public:
    trial_region(const std::vector<const uint8_t*>& frames, const frame_format& f);
    const frame_format& format() const { return format_; }
    const std::vector<const uint8_t*>& frames() const { return frames_; }

private:
    frame_format format_;
    std::vector<std::vector<uint8_t>> copies_;
    std::vector<const uint8_t*> frames_;
};

}  // namespace cli
