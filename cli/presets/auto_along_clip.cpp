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
    // moves it. On the quality benchmark's clips of one kind of motion
    // (people walking past a camera on a stand, a phone held in the hand)
    // twice is never reached; a handheld camera that follows a bird reaches
    // it now and then.
    constexpr double FACTOR = 2;
    constexpr double LEAST = 1;  // 8-bit codes squared: clean footage barely moving
    return now > FACTOR * then + LEAST || then > FACTOR * now + LEAST;
}

auto_along_clip::auto_along_clip(frame_input& reader, const pipeline_settings& run,
                                 const setting& given,
                                 const std::array<bool, nr::TRACK_COUNT>& track_given,
                                 const std::array<bool, nr::CHECK_COUNT>& check_given, announce say)
    : reader_(reader), run_(run), given_(given), track_given_(track_given),
      check_given_(check_given), say_(std::move(say)), detector_(run.cut_sensitivity) {
    first_ = choose_automatically(reader_, run_, given_, track_given_, check_given_, nullptr,
                                  true);
    // The pipeline moves the neighbours for the whole run or not at all:
    // the choices made again along the clip are tried as the first decided.
    run_.motion = first_.motion;
    current_ = first_.chosen;
    noise_ = first_.noise;
    const auto& frames = reader_.read_ahead(CHOICE_FRAMES);
    measure_ahead(0, frames);
    baseline_ = median_difference(1, int(frames.size()));
}

// Takes each frame's measures, for the motion and the cuts, the first time it
// is among the frames ahead (frames n, n + 1, ...).
void auto_along_clip::measure_ahead(int n, const std::deque<std::vector<uint8_t>>& ahead) {
    const frame_format& f = reader_.format();
    for (int k = std::max(measured_, n); k < n + int(ahead.size()); ++k) {
        const std::vector<uint8_t>& frame = ahead[size_t(k - n)];
        // (The frame before is ahead too, as every frame is asked about
        // before it is read.)
        if (k > n)
            differences_[k] = frame_difference(ahead[size_t(k - n - 1)].data(), frame.data(), f);
        shot_measure m;
        measure_frame(frame.data(), f, m);
        if (const std::optional<int> cut = detector_.add(m)) cuts_.push_back(*cut);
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

std::optional<nr::nr_settings> auto_along_clip::change_at(int n) {
    if (n == 0) return std::nullopt;  // the first choice's
    const auto& ahead = reader_.read_ahead(LOOK_AHEAD);
    measure_ahead(n, ahead);
    if (int(ahead.size()) < LOOK_AHEAD && !detector_finished_) {
        // The stream ends among the frames ahead: the detector decides on its last ones.
        detector_finished_ = true;
        for (const int cut : detector_.finish()) cuts_.push_back(cut);
    }
    // Only the differences from frame n on are looked at from here.
    differences_.erase(differences_.begin(), differences_.lower_bound(n));
    const bool cut = std::find(cuts_.begin(), cuts_.end(), n) != cuts_.end();
    std::erase_if(cuts_, [n](int c) { return c <= n; });
    // Too few frames left to choose on: the choice made holds to the end.
    if (int(ahead.size()) < LOOK_AHEAD) return std::nullopt;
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

    // A cut may bring other noise; motion leaves the camera's as it was.
    const auto_choice c = choose_automatically(reader_, run_, given_, track_given_, check_given_,
                                               cut ? nullptr : &noise_);
    noise_ = c.noise;
    const auto& frames = reader_.read_ahead(CHOICE_FRAMES);
    measure_ahead(n, frames);
    baseline_ = median_difference(n + 1, n + int(frames.size()));
    decided_at_ = n;
    if (c.chosen == current_) return std::nullopt;
    current_ = c.chosen;
    say_(n, cut ? reason::cut : reason::motion, c);
    return nr::derive_settings(c.chosen.first, c.chosen.second);
}

}  // namespace cli
