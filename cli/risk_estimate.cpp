#include "cli/risk_estimate.h"

#include <algorithm>
#include <cstring>
#include <string>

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

// The frames held in memory, as a clip of their own; with a step, their
// luma nudged.
class held_frames final : public frame_input {
public:
    held_frames(const std::vector<const uint8_t*>& frames, const y4m_format& f, int step)
        : frames_(frames), format_(f), step_(step) {}
    const y4m_format& format() const override { return format_; }
    const std::string& problem() const override { return problem_; }

protected:
    status read_next(uint8_t* samples) override {
        if (next_ == int(frames_.size())) return status::end;
        std::memcpy(samples, frames_[size_t(next_)], format_.frame_bytes());
        if (step_ != 0) {
            const bool wide = format_.bytes_per_sample() == 2;
            const int max_code = (1 << format_.depth) - 1;
            const size_t count = size_t(format_.width) * size_t(format_.height);
            for (size_t i = 0; i < count; ++i)
                store(samples, i, wide,
                      nudged(sample(samples, i, wide), next_, i, step_, max_code));
        }
        ++next_;
        return status::frame;
    }

private:
    const std::vector<const uint8_t*>& frames_;
    const y4m_format& format_;
    int step_;
    int next_ = 0;
    std::string problem_;
};

// The luma of the scored frames as the filter gave them.
class luma_kept final : public frame_sink {
public:
    luma_kept(int first, size_t luma_bytes, int frames)
        : first_(first), bytes_(luma_bytes), luma_(size_t(frames) * luma_bytes) {}
    void output_frame(int n, const uint8_t* samples) override {
        std::memcpy(luma_.data() + size_t(n - first_) * bytes_, samples, bytes_);
    }
    const uint8_t* frame(int n) const { return luma_.data() + size_t(n - first_) * bytes_; }

private:
    int first_;
    size_t bytes_;
    std::vector<uint8_t> luma_;
};

}  // namespace

double estimated_risk(const std::vector<const uint8_t*>& frames, const y4m_format& f,
                      pipeline_settings settings, double sigma) {
    const std::vector<const uint8_t*> clip(
        frames.begin(), frames.begin() + std::min<std::ptrdiff_t>(frames.size(), RISK_FRAMES));
    const int count = int(clip.size());
    if (count == 0) return 0;
    const int scored = std::min(count, RISK_SCORED_FRAMES);
    settings.first_frame = (count - scored) / 2;
    settings.last_frame = settings.first_frame + scored - 1;
    // The trial is a clip of the frames held: a selection reaching further
    // would not fit it.
    settings.select.reset();

    const bool wide = f.bytes_per_sample() == 2;
    const int max_code = (1 << f.depth) - 1;
    const double unit = double(1 << (f.depth - 8));
    const int step = RISK_STEP << (f.depth - 8);
    const size_t samples = size_t(f.width) * size_t(f.height);
    progress_meter silent(false);

    luma_kept plain(settings.first_frame, f.luma_bytes(), scored);
    held_frames plain_input(clip, f, 0);
    if (run_pipeline(plain_input, settings, plain, silent).frames_computed != scored) return 0;
    luma_kept moved(settings.first_frame, f.luma_bytes(), scored);
    held_frames moved_input(clip, f, step);
    if (run_pipeline(moved_input, settings, moved, silent).frames_computed != scored) return 0;

    // Whole numbers, summed in order: the same result whatever the threads.
    int64_t change = 0, response = 0;
    for (int n = settings.first_frame; n <= settings.last_frame; ++n) {
        const uint8_t* in = clip[size_t(n)];
        const uint8_t* out = plain.frame(n);
        const uint8_t* out_moved = moved.frame(n);
        for (size_t i = 0; i < samples; ++i) {
            const int y = sample(in, i, wide);
            const int d = sample(out, i, wide) - y;
            change += int64_t(d) * d;
            // The nudge as it was made, less where the code range cut it.
            const int nudge = nudged(y, n, i, step, max_code) - y;
            response += int64_t(nudge) * (sample(out_moved, i, wide) - sample(out, i, wide));
        }
    }
    const double n = double(samples) * scored;
    const double variance = sigma * unit * sigma * unit;
    const double divergence = double(response) / (double(step) * step * n);
    return (double(change) / n - variance + 2 * variance * divergence) / (unit * unit);
}

}  // namespace cli
