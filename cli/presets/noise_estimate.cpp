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
// The figures of the 2 x 2 sums (the residual, the difference) are taken
// when they have this many blocks at least: on fewer, the 2nd percentile is
// the lowest block or the one above it, a larger fraction of the noise than
// the calibration's (on one 128 x 64 frame's 3 blocks, 1.15 times the noise).
constexpr size_t COARSE_BLOCKS = 100;
constexpr double COARSE_MARGIN = 1.1;

// A plane's samples, or the sums of its 2 x 2 squares (a picture of half the
// size whose noise, were the plane's white, would be white too, of twice its
// deviation).
struct plane_view {
    const uint8_t* samples;
    int width, height;
    bool wide;
    const int* sums = nullptr;  // the half-size picture, when it is one
    int at(int x, int y) const {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        if (sums) return sums[i];
        return int(sample_at(samples, i, wide));
    }
};

// The codes a plane is clipped at: the ends of the code range, and the lowest
// and highest codes its frames hold. A sensor that saturates below the top
// code, or a picture in limited range, is flat where it clips; a block there
// shows none of the noise and would read as noise-free.
struct clip_codes {
    int low, high, max_code;
    bool at(int v) const { return v <= low || v >= high || v == 0 || v == max_code; }
};

// The blocks' figures, in codes of the plane's depth.
struct block_figures {
    std::vector<double> residual;           // from the high-pass residual
    std::vector<double> coarse;             // from the residual of the 2 x 2 sums
    std::vector<double> difference;         // from the difference from the frame before
    std::vector<double> coarse_difference;  // from the difference of the 2 x 2 sums
    // Luma only: the mean squared differences of the blocks' quarters, for
    // the motion (8 x 8, the motion's scale: a larger block is less often
    // still where something moves).
    std::vector<double> squares;
};

// The residual 4c - 2(n + s + e + w) + (ne + nw + se + sw) at (x, y).
int residual_at(const plane_view& p, int x, int y) {
    return 4 * p.at(x, y) -
           2 * (p.at(x, y - 1) + p.at(x, y + 1) + p.at(x - 1, y) + p.at(x + 1, y)) +
           p.at(x - 1, y - 1) + p.at(x + 1, y - 1) + p.at(x - 1, y + 1) + p.at(x + 1, y + 1);
}

// The blocks' figures of one frame (and the frame before, when there is one).
void measure_blocks(const plane_view& cur, const plane_view* before, const clip_codes& clip,
                    block_figures& out, bool squares) {
    for (int y0 = 1; y0 + BLOCK <= cur.height - 1; y0 += BLOCK)
        for (int x0 = 1; x0 + BLOCK <= cur.width - 1; x0 += BLOCK) {
            bool clipped = false;
            for (int y = y0 - 1; y <= y0 + BLOCK && !clipped; ++y)
                for (int x = x0 - 1; x <= x0 + BLOCK; ++x) {
                    if (clip.at(cur.at(x, y)) || (before && clip.at(before->at(x, y)))) {
                        clipped = true;
                        break;
                    }
                }
            if (clipped) continue;
            int64_t residual = 0, difference_sum = 0;
            int64_t quarter_squares[2][2] = {};
            bool quarter_moved[2][2] = {};
            int difference[BLOCK_SAMPLES];
            for (int y = y0; y < y0 + BLOCK; ++y)
                for (int x = x0; x < x0 + BLOCK; ++x) {
                    residual += std::abs(residual_at(cur, x, y));
                    if (before) {
                        const int d = cur.at(x, y) - before->at(x, y);
                        difference[(y - y0) * BLOCK + (x - x0)] = d;
                        difference_sum += d;
                        quarter_squares[(y - y0) / QUARTER][(x - x0) / QUARTER] += int64_t(d) * d;
                        quarter_moved[(y - y0) / QUARTER][(x - x0) / QUARTER] |= d != 0;
                    }
                }
            out.residual.push_back(double(residual) / (BLOCK_SAMPLES * RESIDUAL_GAIN * MEAN_ABS));
            // A quarter the same in both frames was copied, not filmed again:
            // a repeated frame, or a block an encoder skipped. Its noise is
            // the frame before's, and it would read as none.
            const bool copied = !(quarter_moved[0][0] && quarter_moved[0][1] &&
                                  quarter_moved[1][0] && quarter_moved[1][1]);
            if (before && !copied) {
                // About the block's mean difference, which a change of light
                // or exposure shifts as a whole.
                int64_t spread = 0;
                for (int d : difference) spread += std::abs(BLOCK_SAMPLES * d - difference_sum);
                out.difference.push_back(double(spread) / (double(BLOCK_SAMPLES) * BLOCK_SAMPLES *
                                                           DIFFERENCE_GAIN * MEAN_ABS));
            }
            // A copied block is still, and counts so for the motion.
            if (before && squares)
                for (const auto& row : quarter_squares)
                    for (int64_t q : row) out.squares.push_back(double(q) / QUARTER_SAMPLES);
        }
}

// A frame's 2 x 2 sums, and which of them hold a clipped sample.
struct coarse_frame {
    std::vector<int> sums;
    std::vector<uint8_t> clipped;
    plane_view view() const { return plane_view{nullptr, width, height, false, sums.data()}; }
    int width = 0, height = 0;
};

coarse_frame coarse_of(const plane_view& p, const clip_codes& clip) {
    coarse_frame c;
    c.width = p.width / 2;
    c.height = p.height / 2;
    c.sums.resize(size_t(c.width) * size_t(c.height));
    c.clipped.resize(c.sums.size());
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const int a = p.at(2 * x, 2 * y), b = p.at(2 * x + 1, 2 * y);
            const int d = p.at(2 * x, 2 * y + 1), e = p.at(2 * x + 1, 2 * y + 1);
            const size_t i = size_t(y) * size_t(c.width) + size_t(x);
            c.sums[i] = a + b + d + e;
            c.clipped[i] = clip.at(a) || clip.at(b) || clip.at(d) || clip.at(e);
        }
    return c;
}

// The figures of the 2 x 2 sums of a frame (and of the frame before, when
// there is one): noise an encoder has smoothed keeps more of itself at this
// scale than from sample to sample, in the residual and in the difference
// from the frame before alike. Blocks over a clipped sample, and for the
// difference blocks with a quarter copied, are left out, as above.
void measure_coarse_blocks(const coarse_frame& cur, const coarse_frame* before,
                           block_figures& out) {
    const plane_view half = cur.view();
    const int w = cur.width, h = cur.height;
    for (int y0 = 1; y0 + BLOCK <= h - 1; y0 += BLOCK)
        for (int x0 = 1; x0 + BLOCK <= w - 1; x0 += BLOCK) {
            bool skip = false, skip_difference = false;
            for (int y = y0 - 1; y <= y0 + BLOCK && !skip; ++y)
                for (int x = x0 - 1; x <= x0 + BLOCK && !skip; ++x) {
                    const size_t i = size_t(y) * size_t(w) + size_t(x);
                    skip = cur.clipped[i] != 0;
                    skip_difference |= before && before->clipped[i] != 0;
                }
            if (skip) continue;
            int64_t residual = 0, difference_sum = 0;
            bool quarter_moved[2][2] = {};
            int difference[BLOCK_SAMPLES];
            for (int y = y0; y < y0 + BLOCK; ++y)
                for (int x = x0; x < x0 + BLOCK; ++x) {
                    residual += std::abs(residual_at(half, x, y));
                    if (before) {
                        const size_t i = size_t(y) * size_t(w) + size_t(x);
                        const int d = cur.sums[i] - before->sums[i];
                        difference[(y - y0) * BLOCK + (x - x0)] = d;
                        difference_sum += d;
                        quarter_moved[(y - y0) / QUARTER][(x - x0) / QUARTER] |= d != 0;
                    }
                }
            // The sums' noise has twice the samples' deviation.
            out.coarse.push_back(double(residual) / (BLOCK_SAMPLES * RESIDUAL_GAIN * MEAN_ABS * 2));
            const bool copied = !(quarter_moved[0][0] && quarter_moved[0][1] &&
                                  quarter_moved[1][0] && quarter_moved[1][1]);
            if (before && !copied && !skip_difference) {
                int64_t spread = 0;
                for (int d : difference) spread += std::abs(BLOCK_SAMPLES * d - difference_sum);
                out.coarse_difference.push_back(
                    double(spread) /
                    (double(BLOCK_SAMPLES) * BLOCK_SAMPLES * DIFFERENCE_GAIN * MEAN_ABS * 2));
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
        clip_codes clip{max_code, 0, max_code};
        for (int n = 0; n < e.frames; ++n)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = view(n).at(x, y);
                    clip.low = std::min(clip.low, v);
                    clip.high = std::max(clip.high, v);
                }
        block_figures figures;
        if (!paired) {
            measure_blocks(view(0), nullptr, clip, figures, false);
        } else {
            for (int n = 1; n < e.frames; ++n) {
                const plane_view before = view(n - 1);
                measure_blocks(view(n), &before, clip, figures, p == 0);
            }
        }
        std::vector<coarse_frame> coarse;
        for (int n = 0; n < e.frames; ++n) {
            coarse.push_back(coarse_of(view(n), clip));
            measure_coarse_blocks(coarse.back(), paired && n > 0 ? &coarse[size_t(n - 1)] : nullptr,
                                  figures);
        }
        // Each figure gives an estimate of its own, which the picture (its
        // detail, or its motion) can only raise: the lower of the two is the
        // nearer. Taking the lower figure block by block instead would hold
        // a textured still picture to the distribution of the minimum of two
        // figures while only one of them shows the noise, and read it high.
        // The residual is also read from the 2 x 2 sums: an encoder smooths
        // what it leaves of the noise, which the residual from sample to
        // sample then misses (on the flattest blocks of footage with noise of
        // sigma 5, encoded at CRF 23, it read 0.9 where the sums read 2.8 and
        // the noise left was 4.2). On white noise the two read alike, the
        // sums a few percent higher where the picture's own detail or its
        // own smoothed noise shows (3 % on a camera clip), which moved
        // auto's steps on uncompressed clips; so the sums count by what they
        // read beyond COARSE_MARGIN times the other.
        double sigma = percentile(figures.residual, PERCENTILE) / RESIDUAL_FRACTION;
        if (figures.coarse.size() >= COARSE_BLOCKS)
            sigma = std::max(sigma, percentile(figures.coarse, PERCENTILE) / RESIDUAL_FRACTION -
                                        (COARSE_MARGIN - 1) * sigma);
        // The difference is read at the two scales in the same way: an
        // encoder predicts each frame from the one before and codes part of
        // what changed, so much of the noise a block keeps is the frame
        // before's, and its difference from sample to sample reads low; that
        // of the 2 x 2 sums keeps more of it (on a phone clip with noise of
        // sigma 5 encoded at CRF 18, 3.4 where the samples read 2.0 and the
        // noise left was 4.9).
        if (paired && !figures.difference.empty()) {
            double still = percentile(figures.difference, PERCENTILE) / DIFFERENCE_FRACTION;
            if (figures.coarse_difference.size() >= COARSE_BLOCKS)
                still = std::max(
                    still, percentile(figures.coarse_difference, PERCENTILE) / DIFFERENCE_FRACTION -
                               (COARSE_MARGIN - 1) * still);
            sigma = std::min(sigma, still);
        }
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
