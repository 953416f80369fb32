#include "cli/cuts/cut_detector.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <type_traits>

namespace cli {

namespace {

// Below this mean distance of the cells from their mean (in 1/4096 of the
// depth's range: two 8-bit codes), a picture counts as flat: its levelled
// cells shrink toward 0 instead of blowing its noise up.
constexpr int64_t FLAT_SPREAD = 96;
// Luma rows read per cell row, at most.
constexpr int ROWS_PER_CELL = 4;

// Luma samples of one byte, or of two in little-endian order as the stream
// carries them (read byte by byte, so on any machine).
struct byte_samples {
    const uint8_t* p;
    int operator[](int x) const { return p[x]; }
};
struct word_samples {
    const uint8_t* p;
    int operator[](int x) const { return int(word_sample(p, size_t(x))); }
};

template <class Samples>
void sum_cells(const uint8_t* luma, int width, int height, int columns, int rows, int64_t* sums,
               int64_t* counts) {
    const size_t row_bytes = size_t(width) * (std::is_same_v<Samples, word_samples> ? 2 : 1);
    const int row_step = std::max(1, height / (rows * ROWS_PER_CELL));
    for (int cy = 0; cy < rows; ++cy) {
        const int y0 = cy * height / rows, y1 = (cy + 1) * height / rows;
        for (int y = y0; y < y1; y += row_step) {
            const Samples line{luma + size_t(y) * row_bytes};
            for (int cx = 0; cx < columns; ++cx) {
                const int x0 = cx * width / columns, x1 = (cx + 1) * width / columns;
                // A cell row of at most 16384 samples below 2^16 fits 32 bits.
                uint32_t s = 0;
                for (int x = x0; x < x1; ++x) s += uint32_t(line[x]);
                sums[cy * columns + cx] += s;
                counts[cy * columns + cx] += x1 - x0;
            }
        }
    }
}

}  // namespace

void measure_frame(const uint8_t* samples, const frame_format& format, shot_measure& out) {
    const int columns = std::min(shot_measure::MAX_COLUMNS, format.width);
    const int rows = std::min(shot_measure::MAX_ROWS, format.height);
    const int cells = columns * rows;
    int64_t sums[shot_measure::MAX_COLUMNS * shot_measure::MAX_ROWS] = {};
    int64_t counts[shot_measure::MAX_COLUMNS * shot_measure::MAX_ROWS] = {};
    if (format.bytes_per_sample() == 1)
        sum_cells<byte_samples>(samples, format.width, format.height, columns, rows, sums, counts);
    else
        sum_cells<word_samples>(samples, format.width, format.height, columns, rows, sums, counts);
    // Cell means on a scale of 4096 for the depth's whole range.
    int64_t total = 0;
    for (int i = 0; i < cells; ++i) {
        sums[i] = (sums[i] << 12) / (counts[i] << format.depth);
        total += sums[i];
    }
    const int64_t mean = total / cells;
    int64_t spread = 0;
    for (int i = 0; i < cells; ++i) spread += std::abs(sums[i] - mean);
    spread = std::max(spread / cells, FLAT_SPREAD);
    for (int i = 0; i < cells; ++i) out.cells[size_t(i)] = int32_t((sums[i] - mean) * 256 / spread);
    out.cell_count = cells;
}

int measure_distance(const shot_measure& a, const shot_measure& b) {
    int64_t total = 0;
    for (int i = 0; i < a.cell_count; ++i)
        total += std::abs(int64_t(a.cells[size_t(i)]) - b.cells[size_t(i)]);
    return a.cell_count > 0 ? int(total / a.cell_count) : 0;
}

// Unrelated pictures lie about 256 to 400 apart, frames of one shot mostly
// below 100, up to about 180 in fast motion. Sensitivity 50 asks for 200 and
// 1.7 times the context; 0 for 300 and 1.9 times, 100 for 100 and 1.5 times.
cut_detector::cut_detector(int sensitivity)
    : threshold_(100 + (100 - sensitivity) * 2), ratio_16ths_(24 + (100 - sensitivity) * 6 / 100) {}

std::optional<int> cut_detector::add(const shot_measure& m) {
    const int frame = frames_++;
    for (int span = 1; span <= SPANS; ++span)
        distances_[size_t(frame % HISTORY)][size_t(span - 1)] =
            frame >= span ? measure_distance(measures_[size_t((frame - span) % MEASURES)], m) : 0;
    measures_[size_t(frame % MEASURES)] = m;
    if (decided_ >= frame - LOOKAHEAD) return std::nullopt;
    return decide_next();
}

std::vector<int> cut_detector::finish() {
    std::vector<int> cuts;
    while (decided_ < frames_ - 1)
        if (const std::optional<int> cut = decide_next()) cuts.push_back(*cut);
    return cuts;
}

std::optional<int> cut_detector::decide_next() {
    const int frame = ++decided_;
    if (!decide(frame)) return std::nullopt;
    // A new shot's context holds only its own distances, so that a run over
    // a piece of the stream that begins at a cut decides as the whole run does.
    shot_ = frame;
    return frame;
}

// The distance from frame k - span to frame k when both are frames of the
// current shot read so far; `missing` otherwise.
int cut_detector::distance(int span, int k, int missing) const {
    if (k >= frames_ || k - span < shot_) return missing;
    return distances_[size_t(k % HISTORY)][size_t(span - 1)];
}

// A frame is odd when the frames either side of it lie less than 1.25 times
// as far from each other as the nearer of them lies from it. In steady
// motion frames two apart lie about 1.5 times as far as frames one apart.
bool cut_detector::odd_frame(int frame) const {
    const int across = distance(2, frame + 1, -1);
    return across >= 0 &&
           int64_t(across) * 16 <= 20 * int64_t(std::min(near(frame), near(frame + 1)));
}

bool cut_detector::decide(int n) const {
    auto passes = [this](int least, int change, std::initializer_list<int> context) {
        return least >= threshold_ &&
               int64_t(change) * 16 >= int64_t(ratio_16ths_) * std::max(context);
    };
    const int change = near(n);
    if (passes(change, change, {near(n - 2), near(n - 1), near(n + 1)})) return true;
    // An odd frame at n - 3 or n - 2: its two distances stay out of the context.
    if (n - 3 > shot_ && odd_frame(n - 3) &&
        passes(change, change, {near(n - 4), near(n - 1), near(n + 1)}))
        return true;
    if (n - 2 > shot_ && odd_frame(n - 2) &&
        passes(change, change, {near(n - 4), near(n - 3), near(n + 1)}))
        return true;
    // An odd frame at n - 1, whose neighbours are of different shots and so
    // cannot show it odd: the change weighed is from n - 2 to n, and n must
    // still lie a cut's least distance from the odd frame.
    if (n - 1 > shot_) {
        const int across = distance(2, n, 0);
        if (passes(std::min(across, change), across, {near(n - 3), near(n - 2), near(n + 1)}))
            return true;
    }
    // An odd frame at n + 1: the distance over it, from n to n + 2, stands
    // for the two that touch it.
    return odd_frame(n + 1) &&
           passes(change, change, {near(n - 2), near(n - 1), distance(2, n + 2, 0)});
}

}  // namespace cli
