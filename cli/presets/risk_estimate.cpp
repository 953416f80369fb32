#include "cli/presets/risk_estimate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cli/common/parallel.h"
#include "cli/frame/sample_conversion.h"

namespace cli {

namespace {

// The depth the trial is filtered at, and one 8-bit code in its codes.
constexpr int WIDE_DEPTH = 16;
constexpr int WIDE_MAX = (1 << WIDE_DEPTH) - 1;
constexpr double WIDE_UNIT = 1 << (WIDE_DEPTH - 8);
// y2's noise is the noise added to y1 times this, 1 / alpha^2.
constexpr int TAKEN_BACK = int(1 / (RISK_ALPHA * RISK_ALPHA));
static_assert(TAKEN_BACK * RISK_ALPHA * RISK_ALPHA == 1, "1 / alpha^2 a whole number");

// Two independent standard normal numbers for the luma samples 2 * pair and
// 2 * pair + 1 of frame n: Box-Muller on the two halves of a counter-based
// hash (splitmix64's finaliser), so the numbers need no memory and are the
// same whatever computes them, and in any order.
std::array<double, 2> normal_pair(int n, size_t pair) {
    uint64_t z = (uint64_t(n) << 40) + uint64_t(pair) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    constexpr double TWO_PI = 6.283185307179586;
    const double u = (double(z >> 32) + 0.5) / 4294967296.0;  // never 0
    const double v = double(z & 0xffffffffu) / 4294967296.0;
    const double r = std::sqrt(-2 * std::log(u));
    return {r * std::cos(TWO_PI * v), r * std::sin(TWO_PI * v)};
}

}  // namespace

namespace {

// The noisy luma of the run: y1 itself, or the footage less the noise y1
// has (the opposite draw).
int run_luma(int run, int footage, int noisy) {
    return run == 0 ? noisy : std::clamp(2 * footage - noisy, 0, WIDE_MAX);
}

// One of the trial's two runs' input: the luma alone, at 16 bits, y1's (or
// the opposite draw's), read as a clip of their own.
class noisy_frames final : public frame_input {
public:
    noisy_frames(int run, const risk_trial::footage& footage, const frame_format& wide)
        : run_(run), footage_(footage), wide_(wide) {}
    const frame_format& format() const override { return wide_; }
    const std::string& problem() const override { return problem_; }

protected:
    status read_next(uint8_t* samples) override {
        if (next_ == footage_.luma.size()) return status::end;
        const size_t n = next_++;
        const std::vector<uint16_t>& luma = footage_.luma[n];
        const uint16_t* noisy = footage_.noisy_luma[n].data();
        for (size_t i = 0; i < luma.size(); ++i) {
            // Stored as a 16-bit stream stores them, low byte first.
            const int v = run_luma(run_, luma[i], noisy[i]);
            samples[2 * i] = uint8_t(v);
            samples[2 * i + 1] = uint8_t(v >> 8);
        }
        return status::frame;
    }

private:
    int run_;
    const risk_trial::footage& footage_;
    const frame_format& wide_;
    size_t next_ = 0;
    std::string problem_;
};

// The sum of one run's squared differences from y2 over the frames it
// computes, taken as they come, in order: the same sum whatever the threads.
// y2 is the footage less the noise y1 has, as it was added (rounded, and cut
// at the ends of the code range), over alpha^2.
class scored_run final : public frame_sink {
public:
    scored_run(int run, const risk_trial::footage& footage, size_t width)
        : run_(run), footage_(footage), width_(width) {}
    void output_frame(int frame, const uint8_t* samples) override {
        const size_t n = size_t(frame);
        const std::vector<uint16_t>& luma = footage_.luma[n];
        for (size_t first = 0; first < luma.size(); first += width_) {
            const uint16_t* footage_row = luma.data() + first;
            const uint16_t* noisy = footage_.noisy_luma[n].data() + first;
            const uint8_t* out = samples + 2 * first;
            // Whole numbers, exact, a row at a time: a row's sums fit.
            int64_t row_sum = 0, row_noise_sum = 0;
            for (size_t x = 0; x < width_; ++x) {
                const int y = footage_row[x];
                const int64_t noise = int64_t(run_luma(run_, y, noisy[x]) - y) * TAKEN_BACK;
                const int64_t e = int64_t(word_sample(out, x)) - y + noise;  // f(y1) - y2
                row_sum += e * e;
                row_noise_sum += noise * noise;
            }
            sum += double(row_sum);
            noise_sum += double(row_noise_sum);
        }
    }
    // Of (f(y1) - y2)^2 and (y - y2)^2, in 16-bit codes squared.
    double sum = 0, noise_sum = 0;

private:
    int run_;
    const risk_trial::footage& footage_;
    size_t width_;
};

}  // namespace

risk_trial::risk_trial(const std::vector<const uint8_t*>& frames, const frame_format& f)
    : wide_format_(f) {
    // The filter's luma never depends on the colour: the trial is filtered
    // without it, in less time and memory.
    wide_format_.depth = WIDE_DEPTH;
    wide_format_.layout = chroma_layout::mono;
    const sample_conversion from(f.depth), to(WIDE_DEPTH);
    std::vector<uint16_t> wide;  // by code
    for (int code = 0; code <= from.max_code(); ++code)
        wide.push_back(to.luma_code(from.luma(unsigned(code))));
    const size_t top = wide.size() - 1;  // codes above the depth's read as the top one
    const size_t luma = size_t(f.width) * size_t(f.height);
    const size_t count = std::min(frames.size(), size_t(RISK_FRAMES));
    for (size_t n = 0; n < count; ++n) {
        const uint8_t* in = frames[n];
        std::vector<uint16_t>& out = footage_.luma.emplace_back(luma);
        if (f.bytes_per_sample() == 1) {
            for (size_t i = 0; i < luma; ++i) out[i] = wide[in[i]];
        } else {
            for (size_t i = 0; i < luma; ++i)
                out[i] = wide[std::min<size_t>(word_sample(in, i), top)];
        }
    }
}

void risk_trial::add_noise(double sigma, int threads) {
    const double deviation = RISK_ALPHA * sigma * WIDE_UNIT;
    footage_.noisy_luma = footage_.luma;
    parallel_for(int(footage_.luma.size()), threads, [&](int frame, int) {
        std::vector<uint16_t>& noisy = footage_.noisy_luma[size_t(frame)];
        const size_t luma = noisy.size();
        for (size_t i = 0; i < luma; i += 2) {
            const std::array<double, 2> z = normal_pair(frame, i / 2);
            for (size_t k = 0; k < 2 && i + k < luma; ++k)
                noisy[i + k] = uint16_t(
                    std::clamp(std::lround(noisy[i + k] + deviation * z[k]), 0L, long(WIDE_MAX)));
        }
    });
    noise_sigma_ = sigma;
    for (motion_field_cache& c : motion_fields_) c.clear();
}

double risk_trial::estimated_risk(pipeline_settings settings, double sigma) {
    const int count = int(footage_.luma.size());
    if (count == 0) return 0;
    const int scored = std::min(count, RISK_SCORED_FRAMES);
    settings.first_frame = (count - scored) / 2;
    settings.last_frame = settings.first_frame + scored - 1;
    // The trial is a clip of the frames held: a selection reaching further
    // would not fit it.
    settings.select.reset();
    const int threads = std::max(1, settings.threads);
    if (sigma != noise_sigma_) add_noise(sigma, threads);

    // The two runs side by side, the threads shared between them; each run's
    // output is the same for any threads, so the estimate is too.
    const int runs_at_once = threads > 1 ? 2 : 1;
    const size_t width = size_t(wide_format_.width);
    std::array<scored_run, 2> scores{scored_run(0, footage_, width),
                                     scored_run(1, footage_, width)};
    std::array<int, 2> computed{};  // each written by its own run
    parallel_for(2, runs_at_once, [&](int run, int) {
        pipeline_settings s = settings;
        s.threads = runs_at_once == 1 ? threads : run == 0 ? (threads + 1) / 2 : threads / 2;
        s.motion_cache = &motion_fields_[size_t(run)];
        noisy_frames input(run, footage_, wide_format_);
        progress_meter silent(false);
        computed[size_t(run)] =
            run_pipeline(input, s, scores[size_t(run)], silent, &memory_[size_t(run)])
                .frames_computed;
    });
    if (computed[0] != scored || computed[1] != scored) return 0;

    // y2's noise is the footage's, sigma^2, and the part added, whose
    // variance (sigma / alpha)^2 is taken as it came out on these samples:
    // the same for every candidate, it does not change their order, but its
    // expectation would put the figures off by as much as 17 times its
    // sampling error.
    const double samples = 2 * double(wide_format_.width) * double(wide_format_.height) * scored;
    const double excess = scores[0].sum + scores[1].sum - scores[0].noise_sum - scores[1].noise_sum;
    return excess / samples / (WIDE_UNIT * WIDE_UNIT) - sigma * sigma;
}

}  // namespace cli
