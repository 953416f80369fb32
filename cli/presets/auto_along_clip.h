// --preset auto over the whole clip: the choice made on the first frames is
// made again where the footage changes, at a cut and where the motion moves
// well away from what the choice was made on, from the frames that follow,
// so that a setting chosen on a still camera does not go on to smear a pan.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "cli/cuts/cut_detector.h"
#include "cli/frame/frame_format.h"
#include "cli/input/frame_input.h"
#include "cli/pipeline/pipeline.h"
#include "cli/presets/auto_choice.h"
#include "cli/presets/preset_table.h"

namespace cli {

// How much frame `after` differs from frame `before`: the 9th decile over the
// luma's 8 x 8 blocks of their mean squared difference, in 8-bit codes
// squared at any depth. The noise adds about 2 sigma^2 to it whatever the
// motion; motion adds the rest. A decile high up sees a shape that moves
// over a still background when it covers a tenth of the picture, which the
// median does not. 0 for a picture under 8 samples a side.
double frame_difference(const uint8_t* before, const uint8_t* after, const frame_format& f);

// Whether the frames ahead, whose difference is `now`, move well away from
// those a choice was made on, whose difference was `then` (each a median over
// pairs of frames): by more than twice, either way (faster, or slower), and
// more than a code squared.
bool motion_moved(double then, double now);

class auto_along_clip final : public settings_schedule {
public:
    // Why the choice was made again from a frame.
    enum class reason { cut, motion };
    // Told of each choice that changes the settings, and the frame it applies from.
    using announce = std::function<void(int frame, reason why, const auto_choice& c)>;

    // Makes the first choice, on the first frames read ahead through `reader`
    // (the run's reader: the schedule reads ahead of the run through it).
    auto_along_clip(frame_input& reader, const pipeline_settings& run, const setting& given,
                    const std::array<bool, nr::TRACK_COUNT>& track_given,
                    const std::array<bool, nr::CHECK_COUNT>& check_given, announce say);

    const auto_choice& first_choice() const { return first_; }
    std::optional<nr::nr_settings> change_at(int n) override;

    // Frames looked at ahead of each frame read: the motion is the median
    // over MOTION_PAIRS differences, and a choice is made again only with
    // this many frames left to make it on.
    static constexpr int LOOK_AHEAD = 5;
    static constexpr int MOTION_PAIRS = 3;

private:
    void measure_ahead(int n, const std::deque<std::vector<uint8_t>>& ahead);
    double median_difference(int from, int to) const;  // of the frames from .. to - 1

    frame_input& reader_;
    pipeline_settings run_;
    setting given_;
    std::array<bool, nr::TRACK_COUNT> track_given_;
    std::array<bool, nr::CHECK_COUNT> check_given_;
    announce say_;
    auto_choice first_;
    setting current_;
    noise_estimate noise_;  // the noise the current choice was made for
    double baseline_ = 0;   // the difference over the frames the current choice was made on
    int decided_at_ = 0;    // the first of those frames
    // From frame k - 1 to frame k, by k, for the frames measured (from the
    // current frame on, once the choice is made).
    std::map<int, double> differences_;
    int measured_ = 0;  // frames measured, from the first
    cut_detector detector_;
    bool detector_finished_ = false;
    std::vector<int> cuts_;  // found ahead, not yet passed
};

}  // namespace cli
