#include "cli/presets/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

// 16 x 16 blocks: a block's figure varies less than an 8 x 8 one's, so the low
// percentile sits nearer the noise when only some of the blocks are flat or
// still; a 2nd percentile reaches the flattest few without resting on one.
constexpr int BLOCK = 16;
constexpr int BLOCK_SAMPLES = BLOCK * BLOCK;
constexpr int QUARTER = BLOCK / 2;
constexpr int QUARTER_SAMPLES = QUARTER * QUARTER;
constexpr int PERCENTILE = 2;
// E|x| of a unit Gaussian, sqrt(2 / pi).
constexpr double MEAN_ABS = 0.7978845608028654;
// The high-pass residual 4c - 2(n + s + e + w) + (ne + nw + se + sw) of
// independent noise has 6 times its deviation (the root of the sum of the
// squared weights, 36); the difference of two frames sqrt(2) times.
constexpr double RESIDUAL_GAIN = 6;
constexpr double DIFFERENCE_GAIN = 1.4142135623730951;
// The 2nd percentile of the blocks' figures for pure Gaussian noise, as a
// fraction of its deviation: of the residual's and of the difference's.
// Measured with this code on flat pictures of Gaussian noise (2048 x 1024
// samples, 5 frames, sigma 2 to 20 in 8-bit codes at 16 bits, so that
// rounding to codes adds nothing).
constexpr double RESIDUAL_FRACTION = 0.8342;
constexpr double DIFFERENCE_FRACTION = 0.9032;

struct plane_view {
    const uint8_t* samples;
    int width, height;
    bool wide;
    int at(int x, int y) const {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        return int(sample_at(samples, i, wide));
    }
};

// The blocks' figures, in codes of the plane's depth.
struct block_figures {
    std::vector<double> residual;    // from the high-pass residual
    std::vector<double> difference;  // from the difference from the frame before
    // Luma only: the mean squared differences of the blocks' quarters, for
    // the motion (8 x 8, the motion's scale: a larger block is less often
    // still where something moves).
    std::vector<double> squares;
};

// The blocks' figures of one frame (and the frame before, when there is one).
void measure_blocks(const plane_view& cur, const plane_view* before, int max_code,
                    block_figures& out, bool squares) {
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
            int64_t residual = 0, difference_sum = 0;
            int64_t quarter_squares[2][2] = {};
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
                        quarter_squares[(y - y0) / QUARTER][(x - x0) / QUARTER] += int64_t(d) * d;
                    }
                }
            out.residual.push_back(double(residual) / (BLOCK_SAMPLES * RESIDUAL_GAIN * MEAN_ABS));
            if (before) {
                // About the block's mean difference, which a change of light
                // or exposure shifts as a whole.
                int64_t spread = 0;
                for (int d : difference) spread += std::abs(BLOCK_SAMPLES * d - difference_sum);
                out.difference.push_back(double(spread) / (double(BLOCK_SAMPLES) * BLOCK_SAMPLES *
                                                           DIFFERENCE_GAIN * MEAN_ABS));
                if (squares)
                    for (const auto& row : quarter_squares)
                        for (int64_t q : row) out.squares.push_back(double(q) / QUARTER_SAMPLES);
            }
        }
}

double percentile(std::vector<double>& v, int percent) {
    if (v.empty()) return 0;
    const auto at = v.begin() + std::ptrdiff_t(v.size() * size_t(percent) / 100);
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

}  // namespace

noise_estimate estimate_noise(const std::vector<const uint8_t*>& frames, const frame_format& f) {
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
        block_figures figures;
        if (!paired) {
            measure_blocks(view(0), nullptr, max_code, figures, false);
        } else {
            for (int n = 1; n < e.frames; ++n) {
                const plane_view before = view(n - 1);
                measure_blocks(view(n), &before, max_code, figures, p == 0);
            }
        }
        // Each figure gives an estimate of its own, which the picture (its
        // detail, or its motion) can only raise: the lower of the two is the
        // nearer. Taking the lower figure block by block instead would hold
        // a textured still picture to the distribution of the minimum of two
        // figures while only one of them shows the noise, and read it high.
        double sigma = percentile(figures.residual, PERCENTILE) / RESIDUAL_FRACTION;
        if (paired && !figures.difference.empty())
            sigma =
                std::min(sigma, percentile(figures.difference, PERCENTILE) / DIFFERENCE_FRACTION);
        e.sigma[size_t(p)] = sigma / unit;
        if (p == 0 && paired) {
            // The noise's share of a block's mean squared difference is
            // 2 sigma^2 whatever the motion, so it is taken off before the root.
            const double moved = percentile(figures.squares, 50) - 2 * sigma * sigma;
            e.motion = std::sqrt(std::max(0.0, moved)) / unit;
        }
    }
    return e;
}

}  // namespace cli
