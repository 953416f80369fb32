// --preset auto over the whole clip: the choice made on the first frames is
// made again where the footage changes, at a cut the run uses (found, or
// given) and where the motion moves well away from what the choice was made
// on, from the frames that follow, so that a setting chosen on a still
// camera does not go on to smear a pan.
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

// How far the motion must move from what a choice was made on for auto to
// choose again: the frames' difference more than this many times what it
// was, or under its inverse. It bounds the trials as well: a choice made
// again on motion within this factor of one made before in the shot takes
// that one back, untried, so the trials of one shot are each on motion more
// than this factor from every other's, however often a hand-held camera
// wanders between them. At 2, the quality benchmark's clips of one kind of
// motion (people walking past a camera on a stand, a phone held in the hand)
// never reach it, and a still camera that starts to move always does; a
// hand-held camera that follows a bird reaches it now and then (on 150
// frames of the cockatoo clip, 8 times, of which 2 were tried).
constexpr double MOTION_FACTOR = 2;

// Whether the frames ahead, whose difference is `now`, move well away from
// those a choice was made on, whose difference was `then` (each a median over
// pairs of frames): by more than MOTION_FACTOR, either way (faster, or
// slower), and more than a code squared.
bool motion_moved(double then, double now);

class auto_along_clip final : public settings_schedule {
public:
    // Why the choice was made again from a frame.
    enum class reason { cut, motion };
    // Told of each part that begins, the frame it begins at, and the choice
    // for it: made there, or (`as_at`, -1 when made there) made at that frame
    // earlier in the shot, on motion like the part's.
    using announce = std::function<void(int frame, reason why, int as_at, const auto_choice& c)>;

    // Makes the first choice, on the first frames read ahead through `reader`
    // (the run's reader: the schedule reads ahead of the run through it).
    // `run` says where the cuts are (detected, which the schedule then does
    // for the run, or given) and the last frame the run outputs: no choice is
    // made for the frames after it.
    auto_along_clip(frame_input& reader, const pipeline_settings& run, const setting& given,
                    const std::array<bool, nr::TRACK_COUNT>& track_given,
                    const std::array<bool, nr::CHECK_COUNT>& check_given, announce say);

    const auto_choice& first_choice() const { return first_; }
    std::optional<nr::nr_settings> change_at(int n) override;
    std::vector<int> cuts_found() override;

    // Frames looked at ahead of each frame read: the motion is the median
    // over MOTION_PAIRS differences, and a choice is made again only with
    // this many frames left to make it on.
    static constexpr int LOOK_AHEAD = 5;
    static constexpr int MOTION_PAIRS = 3;

private:
    void measure_ahead(int n, const std::deque<std::vector<uint8_t>>& ahead);
    pipeline_settings trial_run(int n) const;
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
    // The choices tried in the current shot, each with the difference of the
    // frames it was made on and its first frame: a choice made where the
    // motion changes to what one of them was made on takes that one again,
    // untried. So the trials a shot costs are bounded by how many kinds of
    // motion it shows, however often a hand-held camera wanders between them.
    struct kept_choice {
        auto_choice choice;
        double difference;
        int at;
    };
    std::vector<kept_choice> shot_choices_;
    // From frame k - 1 to frame k, by k, for the frames measured (from the
    // current frame on, once the choice is made).
    std::map<int, double> differences_;
    int measured_ = 0;  // frames measured, from the first
    // The run's cuts: found here when it detects them (and handed to it),
    // else those it was given.
    cut_detector detector_;
    bool detector_finished_ = false;
    std::vector<int> cuts_;   // found ahead or given, not yet passed
    std::vector<int> found_;  // found, not yet handed to the run
};

}  // namespace cli
