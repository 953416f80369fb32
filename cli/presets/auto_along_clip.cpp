#include "cli/presets/auto_along_clip.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace cli {

namespace {

constexpr int BLOCK = 8;

}  // namespace

double frame_difference(const uint8_t* before, const uint8_t* after, const frame_format& f) {
    const bool wide = f.bytes_per_sample() == 2;
    const double unit = double(1 << (f.depth - 8));
    auto at = [&](const uint8_t* samples, size_t i) {
        return wide ? int(samples[2 * i] | samples[2 * i + 1] << 8) : int(samples[i]);
    };
    std::vector<double> blocks;
    blocks.reserve(size_t(f.width / BLOCK) * size_t(f.height / BLOCK));
    for (int y0 = 0; y0 + BLOCK <= f.height; y0 += BLOCK)
        for (int x0 = 0; x0 + BLOCK <= f.width; x0 += BLOCK) {
            int64_t squares = 0;
            for (int y = y0; y < y0 + BLOCK; ++y)
                for (int x = x0; x < x0 + BLOCK; ++x) {
                    const size_t i = size_t(y) * size_t(f.width) + size_t(x);
                    const int64_t d = at(after, i) - at(before, i);
                    squares += d * d;
                }
            blocks.push_back(double(squares) / (BLOCK * BLOCK));
        }
    if (blocks.empty()) return 0;
    const auto decile = blocks.begin() + std::ptrdiff_t(blocks.size() * 9 / 10);
    std::nth_element(blocks.begin(), decile, blocks.end());
    return *decile / (unit * unit);
}

bool motion_moved(double then, double now) {
    // The noise's share is in both, so a still picture's noise alone never
    // moves it.
    constexpr double LEAST = 1;  // 8-bit codes squared: clean footage barely moving
    return now > MOTION_FACTOR * then + LEAST || then > MOTION_FACTOR * now + LEAST;
}

auto_along_clip::auto_along_clip(frame_input& reader, const pipeline_settings& run,
                                 const setting& given,
                                 const std::array<bool, nr::TRACK_COUNT>& track_given,
                                 const std::array<bool, nr::CHECK_COUNT>& check_given, announce say)
    : reader_(reader), run_(run), given_(given), track_given_(track_given),
      check_given_(check_given), say_(std::move(say)), detector_(run.cut_sensitivity),
      cuts_(run.detect_cuts ? std::vector<int>() : run.cuts.frames()) {
    first_ = choose_automatically(reader_, run_, given_, track_given_, check_given_, nullptr, true);
    // The pipeline moves the neighbours for the whole run or not at all:
    // the choices made again along the clip are tried as the first decided.
    run_.motion = first_.motion;
    current_ = first_.chosen;
    noise_ = first_.noise;
    const auto& frames = reader_.read_ahead(CHOICE_FRAMES);
    measure_ahead(0, frames);
    baseline_ = median_difference(1, int(frames.size()));
    shot_choices_.push_back({first_, baseline_, 0});
}

// Takes each frame's measures, for the motion and (when the run detects
// them) the cuts, the first time it is among the frames ahead (frames n,
// n + 1, ...).
void auto_along_clip::measure_ahead(int n, const std::deque<std::vector<uint8_t>>& ahead) {
    const frame_format& f = reader_.format();
    for (int k = std::max(measured_, n); k < n + int(ahead.size()); ++k) {
        const std::vector<uint8_t>& frame = ahead[size_t(k - n)];
        // (The frame before is ahead too, as every frame is asked about
        // before it is read.)
        if (k > n)
            differences_[k] = frame_difference(ahead[size_t(k - n - 1)].data(), frame.data(), f);
        if (run_.detect_cuts) {
            shot_measure m;
            measure_frame(frame.data(), f, m);
            if (const std::optional<int> cut = detector_.add(m)) {
                cuts_.push_back(*cut);
                found_.push_back(*cut);
            }
        }
        measured_ = k + 1;
    }
}

double auto_along_clip::median_difference(int from, int to) const {
    std::vector<double> d;
    for (auto i = differences_.lower_bound(from); i != differences_.end() && i->first < to; ++i)
        d.push_back(i->second);
    if (d.empty()) return 0;
    const auto middle = d.begin() + std::ptrdiff_t(d.size() / 2);
    std::nth_element(d.begin(), middle, d.end());
    return *middle;
}

std::vector<int> auto_along_clip::cuts_found() { return std::exchange(found_, {}); }

// The run as a trial on the frames from n sees it: its frames counted from
// n, and so its cuts and keyframes (those before n left out).
pipeline_settings auto_along_clip::trial_run(int n) const {
    pipeline_settings trial = run_;
    const auto from_n = [n](const keyframe_list& list) {
        std::vector<int> frames;
        for (const int f : list.frames())
            if (f >= n) frames.push_back(f - n);
        return keyframe_list(std::move(frames));
    };
    trial.cuts = from_n(run_.cuts);
    trial.keyframes = from_n(run_.keyframes);
    return trial;
}

std::optional<nr::nr_settings> auto_along_clip::change_at(int n) {
    if (n == 0) return std::nullopt;  // the first choice's
    const auto& ahead = reader_.read_ahead(LOOK_AHEAD);
    measure_ahead(n, ahead);
    if (int(ahead.size()) < LOOK_AHEAD && run_.detect_cuts && !detector_finished_) {
        // The stream ends among the frames ahead: the detector decides on its last ones.
        detector_finished_ = true;
        for (const int cut : detector_.finish()) {
            cuts_.push_back(cut);
            found_.push_back(cut);
        }
    }
    // Only the differences from frame n on are looked at from here.
    differences_.erase(differences_.begin(), differences_.lower_bound(n));
    const bool cut = std::find(cuts_.begin(), cuts_.end(), n) != cuts_.end();
    std::erase_if(cuts_, [n](int c) { return c <= n; });
    // Too few frames left to choose on: the choice made holds to the end.
    if (int(ahead.size()) < LOOK_AHEAD) return std::nullopt;
    // Nothing from here on reaches a frame the run outputs.
    if (n > run_.last_frame + nr::MAX_NEIGHBOURS) return std::nullopt;
    // The frames ahead move unlike those the choice was made on, from this
    // one on: the median over the next pairs, and this frame's difference
    // from the one before (where the change begins). A choice holds at least
    // over the frames it was made on: it saw them, and choosing again on
    // most of the same frames only follows the estimate's own noise.
    const auto here = differences_.find(n);
    const bool moved = !cut && n >= decided_at_ + CHOICE_FRAMES && here != differences_.end() &&
                       motion_moved(baseline_, here->second) &&
                       motion_moved(baseline_, median_difference(n, n + MOTION_PAIRS));
    if (!cut && !moved) return std::nullopt;

    const auto& frames = reader_.read_ahead(CHOICE_FRAMES);
    measure_ahead(n, frames);
    baseline_ = median_difference(n + 1, n + int(frames.size()));
    decided_at_ = n;
    if (cut) shot_choices_.clear();
    if (n > run_.last_frame) {
        // No frame from here on is output (a preview's frame is before it):
        // nothing is chosen, but where the motion changes a part begins all
        // the same, so that the frames output take the neighbours the whole
        // run gives them. (A cut bounds them already.)
        if (cut) return std::nullopt;
        return nr::derive_settings(current_.first, current_.second);
    }
    if (!cut) {
        // Motion like that of a choice made earlier in the shot: that choice
        // again, untried (the nearest, by the ratio of the differences).
        const kept_choice* like = nullptr;
        for (const kept_choice& k : shot_choices_)
            if (!motion_moved(k.difference, baseline_) &&
                (like == nullptr || std::abs(std::log(k.difference / baseline_)) <
                                        std::abs(std::log(like->difference / baseline_))))
                like = &k;
        if (like != nullptr) {
            current_ = like->choice.chosen;
            say_(n, reason::motion, like->at, like->choice);
            return nr::derive_settings(current_.first, current_.second);
        }
    }
    // A cut may bring other noise; motion leaves the camera's as it was.
    const auto_choice c = choose_automatically(reader_, trial_run(n), given_, track_given_,
                                               check_given_, cut ? nullptr : &noise_);
    noise_ = c.noise;
    shot_choices_.push_back({c, baseline_, n});
    // At a cut the shot bounds its frames as a part would: a part begins
    // only where the settings change. Where the motion changes one always
    // does, so that the parts do not hang on the trial (a preview, which
    // makes no trial past its frame, gives that frame as the run does).
    if (cut && c.chosen == current_) return std::nullopt;
    current_ = c.chosen;
    say_(n, cut ? reason::cut : reason::motion, -1, c);
    return nr::derive_settings(c.chosen.first, c.chosen.second);
}

}  // namespace cli
