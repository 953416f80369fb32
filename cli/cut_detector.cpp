#include "cli/cut_detector.h"

#include <algorithm>
#include <cstdlib>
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
    int operator[](int x) const { return p[2 * x] | p[2 * x + 1] << 8; }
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

void measure_frame(const uint8_t* samples, const y4m_format& format, shot_measure& out) {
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
// below 100 even in fast motion. Sensitivity 50 asks for 200 and 3.6 times
// the context; 0 for 300 and 5.1 times, 100 for 100 and twice.
cut_detector::cut_detector(int sensitivity)
    : threshold_(100 + (100 - sensitivity) * 2), ratio_16ths_(32 + (100 - sensitivity) / 2) {}

std::optional<int> cut_detector::add(const shot_measure& m) {
    std::optional<int> cut;
    if (frames_ > 0) {
        const int distance = measure_distance(previous_, m);
        if (frames_ >= 2) cut = decide(distance);
        pending_ = distance;
    }
    previous_ = m;
    ++frames_;
    return cut;
}

std::optional<int> cut_detector::finish() {
    if (frames_ < 2) return std::nullopt;
    return decide(0);
}

// Decides on frame frames_ - 1, whose distance from the frame before is
// pending_, with `next_distance` the distance from it to the frame after.
std::optional<int> cut_detector::decide(int next_distance) {
    const int frame = frames_ - 1;
    const int context = std::max({before_, last_, next_distance});
    const bool cut =
        pending_ >= threshold_ && int64_t(pending_) * 16 >= int64_t(ratio_16ths_) * context;
    if (!cut) {
        before_ = last_;
        last_ = pending_;
        return std::nullopt;
    }
    // A new shot's context holds only its own distances, so that a run over
    // a piece of the stream that begins at a cut decides as the whole run does.
    before_ = last_ = 0;
    return frame;
}

}  // namespace cli
