#include "cli/risk_estimate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cli/parallel.h"

namespace cli {

namespace {

// The nudge's sign for luma sample i of frame n: a counter-based hash
// (splitmix64's finaliser), so the sequence needs no memory and is the same
// whatever reads it, and in any order.
int nudge_sign(int n, size_t i) {
    uint64_t z = (uint64_t(n) << 40) + uint64_t(i) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (z & 1) != 0 ? 1 : -1;
}

int sample(const uint8_t* plane, size_t i, bool wide) {
    return wide ? int(plane[2 * i] | plane[2 * i + 1] << 8) : int(plane[i]);
}

void store(uint8_t* plane, size_t i, bool wide, int v) {
    if (wide) {
        plane[2 * i] = uint8_t(v);
        plane[2 * i + 1] = uint8_t(v >> 8);
    } else {
        plane[i] = uint8_t(v);
    }
}

// The sample with its nudge, kept within the codes.
int nudged(int v, int n, size_t i, int step, int max_code) {
    return std::clamp(v + step * nudge_sign(n, i), 0, max_code);
}

// Frames held in memory, read as a clip of their own.
class held_frames final : public frame_input {
public:
    held_frames(const std::vector<const uint8_t*>& frames, const y4m_format& f)
        : frames_(frames), format_(f) {}
    const y4m_format& format() const override { return format_; }
    const std::string& problem() const override { return problem_; }

protected:
    status read_next(uint8_t* samples) override {
        if (next_ == int(frames_.size())) return status::end;
        std::memcpy(samples, frames_[size_t(next_++)], format_.frame_bytes());
        return status::frame;
    }

private:
    const std::vector<const uint8_t*>& frames_;
    const y4m_format& format_;
    int next_ = 0;
    std::string problem_;
};

// The luma of the scored frames as the filter gave them, kept in `luma`
// (which the next candidate's run reuses).
class luma_kept final : public frame_sink {
public:
    luma_kept(int first, size_t luma_bytes, int frames, std::vector<uint8_t>& luma)
        : first_(first), bytes_(luma_bytes), luma_(luma) {
        luma_.resize(size_t(frames) * luma_bytes);
    }
    void output_frame(int n, const uint8_t* samples) override {
        std::memcpy(luma_.data() + size_t(n - first_) * bytes_, samples, bytes_);
    }
    const uint8_t* frame(int n) const { return luma_.data() + size_t(n - first_) * bytes_; }

private:
    int first_;
    size_t bytes_;
    std::vector<uint8_t>& luma_;
};

}  // namespace

risk_trial::risk_trial(const std::vector<const uint8_t*>& frames, const y4m_format& f)
    : format_(f), plain_(frames.begin(), frames.begin() + std::min<std::ptrdiff_t>(
                                                              std::ssize(frames), RISK_FRAMES)) {
    const bool wide = f.bytes_per_sample() == 2;
    const int max_code = (1 << f.depth) - 1;
    const int step = RISK_STEP << (f.depth - 8);
    const size_t samples = size_t(f.width) * size_t(f.height);
    for (size_t n = 0; n < plain_.size(); ++n) {
        std::vector<uint8_t> frame(plain_[n], plain_[n] + f.frame_bytes());
        for (size_t i = 0; i < samples; ++i)
            store(frame.data(), i, wide,
                  nudged(sample(frame.data(), i, wide), int(n), i, step, max_code));
        nudged_frames_.push_back(std::move(frame));
        moved_.push_back(nudged_frames_.back().data());
    }
}

double risk_trial::estimated_risk(pipeline_settings settings, double sigma) {
    const int count = int(plain_.size());
    if (count == 0) return 0;
    const int scored = std::min(count, RISK_SCORED_FRAMES);
    settings.first_frame = (count - scored) / 2;
    settings.last_frame = settings.first_frame + scored - 1;
    // The trial is a clip of the frames held: a selection reaching further
    // would not fit it.
    settings.select.reset();

    // The two runs side by side, the threads shared between them; each run's
    // output is the same for any threads, so the estimate is too.
    const int threads = std::max(1, settings.threads);
    const int runs_at_once = threads > 1 ? 2 : 1;
    luma_kept plain(settings.first_frame, format_.luma_bytes(), scored, plain_luma_);
    luma_kept moved(settings.first_frame, format_.luma_bytes(), scored, moved_luma_);
    std::array<int, 2> computed{};  // each written by its own run
    parallel_for(2, runs_at_once, [&](int run, int) {
        pipeline_settings s = settings;
        s.threads = runs_at_once == 1 ? threads : run == 0 ? (threads + 1) / 2 : threads / 2;
        held_frames input(run == 0 ? plain_ : moved_, format_);
        progress_meter silent(false);
        computed[size_t(run)] = run_pipeline(input, s, run == 0 ? plain : moved, silent,
                                             run == 0 ? &plain_memory_ : &moved_memory_)
                                    .frames_computed;
    });
    if (computed[0] != scored || computed[1] != scored) return 0;

    // Whole numbers, summed in order: the same result whatever the threads.
    const bool wide = format_.bytes_per_sample() == 2;
    const size_t samples = size_t(format_.width) * size_t(format_.height);
    int64_t change = 0, response = 0;
    for (int n = settings.first_frame; n <= settings.last_frame; ++n) {
        const uint8_t* in = plain_[size_t(n)];
        const uint8_t* in_moved = moved_[size_t(n)];
        const uint8_t* out = plain.frame(n);
        const uint8_t* out_moved = moved.frame(n);
        for (size_t i = 0; i < samples; ++i) {
            const int y = sample(in, i, wide);
            const int d = sample(out, i, wide) - y;
            change += int64_t(d) * d;
            // The nudge as it was made, less where the code range cut it.
            const int nudge = sample(in_moved, i, wide) - y;
            response += int64_t(nudge) * (sample(out_moved, i, wide) - sample(out, i, wide));
        }
    }
    const double unit = double(1 << (format_.depth - 8));
    const int step = RISK_STEP << (format_.depth - 8);
    const double n = double(samples) * scored;
    const double variance = sigma * unit * sigma * unit;
    const double divergence = double(response) / (double(step) * step * n);
    return (double(change) / n - variance + 2 * variance * divergence) / (unit * unit);
}

}  // namespace cli
