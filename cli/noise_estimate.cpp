#include "cli/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

constexpr int BLOCK = 8;
constexpr int BLOCK_SAMPLES = BLOCK * BLOCK;
constexpr int PERCENTILE = 5;
// E|x| of a unit Gaussian, sqrt(2 / pi).
constexpr double MEAN_ABS = 0.7978845608028654;
// The high-pass residual 4c - 2(n + s + e + w) + (ne + nw + se + sw) of
// independent noise has 6 times its deviation (the root of the sum of the
// squared weights, 36); the difference of two frames sqrt(2) times.
constexpr double RESIDUAL_GAIN = 6;
constexpr double DIFFERENCE_GAIN = 1.4142135623730951;
// The 5th percentile of the blocks' figures for pure Gaussian noise, as a
// fraction of its deviation: with a frame before (the lower of two figures
// per block) and from a single frame. Measured with this code on flat
// pictures of Gaussian noise (2048 x 1024 samples, σ 2 to 20).
constexpr double PAIRED_FRACTION = 0.7429;
constexpr double SINGLE_FRACTION = 0.7468;

struct plane_view {
    const uint8_t* samples;
    int width, height;
    bool wide;
    int at(int x, int y) const {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        return wide ? int(samples[2 * i] | samples[2 * i + 1] << 8) : int(samples[i]);
    }
};

// The blocks' figures of one frame (and the frame before, when there is
// one), in codes of the plane's depth; and the luma's mean absolute
// squared differences for the motion.
void measure_blocks(const plane_view& cur, const plane_view* before, int max_code,
                    std::vector<double>& figures, std::vector<double>* differences) {
    for (int y0 = 1; y0 + BLOCK <= cur.height - 1; y0 += BLOCK)
        for (int x0 = 1; x0 + BLOCK <= cur.width - 1; x0 += BLOCK) {
            bool clipped = false;
            for (int y = y0 - 1; y <= y0 + BLOCK && !clipped; ++y)
                for (int x = x0 - 1; x <= x0 + BLOCK; ++x) {
                    const int a = cur.at(x, y);
                    const int b = before ? before->at(x, y) : 1;
                    if (a == 0 || a == max_code || b == 0 || b == max_code) {
                        clipped = true;
                        break;
                    }
                }
            if (clipped) continue;
            int64_t residual = 0, difference_sum = 0, difference_squares = 0;
            int difference[BLOCK_SAMPLES];
            for (int y = y0; y < y0 + BLOCK; ++y)
                for (int x = x0; x < x0 + BLOCK; ++x) {
                    const int r = 4 * cur.at(x, y) -
                                  2 * (cur.at(x, y - 1) + cur.at(x, y + 1) + cur.at(x - 1, y) +
                                       cur.at(x + 1, y)) +
                                  cur.at(x - 1, y - 1) + cur.at(x + 1, y - 1) +
                                  cur.at(x - 1, y + 1) + cur.at(x + 1, y + 1);
                    residual += std::abs(r);
                    if (before) {
                        const int d = cur.at(x, y) - before->at(x, y);
                        difference[(y - y0) * BLOCK + (x - x0)] = d;
                        difference_sum += d;
                        difference_squares += int64_t(d) * d;
                    }
                }
            double figure = double(residual) / (BLOCK_SAMPLES * RESIDUAL_GAIN * MEAN_ABS);
            if (before) {
                // About the block's mean difference, which a change of light
                // or exposure shifts as a whole.
                int64_t spread = 0;
                for (int d : difference) spread += std::abs(BLOCK_SAMPLES * d - difference_sum);
                figure = std::min(figure, double(spread) / (double(BLOCK_SAMPLES) * BLOCK_SAMPLES *
                                                            DIFFERENCE_GAIN * MEAN_ABS));
                if (differences) differences->push_back(double(difference_squares) / BLOCK_SAMPLES);
            }
            figures.push_back(figure);
        }
}

double percentile(std::vector<double>& v, int percent) {
    if (v.empty()) return 0;
    const auto at = v.begin() + std::ptrdiff_t(v.size() * size_t(percent) / 100);
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

}  // namespace

noise_estimate estimate_noise(const std::vector<const uint8_t*>& frames, const y4m_format& f) {
    noise_estimate e;
    e.frames = int(std::min<size_t>(frames.size(), NOISE_ESTIMATE_FRAMES));
    e.planes = f.layout == chroma_layout::mono ? 1 : 3;
    if (e.frames == 0) return e;
    const bool wide = f.bytes_per_sample() == 2;
    const int max_code = (1 << f.depth) - 1;
    const double unit = double(1 << (f.depth - 8));
    const bool paired = e.frames >= 2;
    for (int p = 0; p < e.planes; ++p) {
        const size_t offset = p == 0 ? 0 : f.luma_bytes() + size_t(p - 1) * f.chroma_plane_bytes();
        const int w = p == 0 ? f.width : f.chroma_width();
        const int h = p == 0 ? f.height : f.chroma_height();
        auto view = [&](int n) { return plane_view{frames[size_t(n)] + offset, w, h, wide}; };
        std::vector<double> figures, differences;
        if (!paired) {
            measure_blocks(view(0), nullptr, max_code, figures, nullptr);
        } else {
            for (int n = 1; n < e.frames; ++n) {
                const plane_view before = view(n - 1);
                measure_blocks(view(n), &before, max_code, figures,
                               p == 0 ? &differences : nullptr);
            }
        }
        const double sigma =
            percentile(figures, PERCENTILE) / (paired ? PAIRED_FRACTION : SINGLE_FRACTION);
        e.sigma[size_t(p)] = sigma / unit;
        if (p == 0 && paired) {
            // The noise's share of a block's mean squared difference is
            // 2 sigma^2 whatever the motion, so it is taken off before the root.
            const double moved = percentile(differences, 50) - 2 * sigma * sigma;
            e.motion = std::sqrt(std::max(0.0, moved)) / unit;
        }
    }
    return e;
}

}  // namespace cli
