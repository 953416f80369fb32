#include "cli/motion/compensation.h"

#include <algorithm>
#include <cstring>

namespace cli {

namespace {

constexpr int HALF = MOTION_CELL / 2;
// The window's weight at a pixel t (0..MOTION_CELL - 1) from the start of a
// cell: the rising half of one window is 2t + 1, the falling half of the
// other 2 MOTION_CELL - 1 - 2t; they add up to 2 MOTION_CELL.
constexpr int WEIGHTS = 2 * MOTION_CELL;
constexpr int WEIGHT_SHIFT = 8;  // log2 of WEIGHTS squared
static_assert(WEIGHTS * WEIGHTS == 1 << WEIGHT_SHIFT, "the blend divides by a shift");

struct blend_term {
    const nr::pixel_yc* pixel;
    int weight;
};

int16_t blended(const blend_term (&t)[4], int16_t nr::pixel_yc::*channel) {
    int sum = 1 << (WEIGHT_SHIFT - 1);
    for (const blend_term& term : t) sum += term.weight * ((*term.pixel).*channel);
    return int16_t(sum >> WEIGHT_SHIFT);  // the shift rounds down, negative values too
}

}  // namespace

void compensate_rows(const nr::pixel_yc* neighbour, int w, int h, int stride,
                     const motion_vector* cells, int row_begin, int row_end, nr::pixel_yc* out,
                     int out_stride) {
    const int cols = (w + MOTION_CELL - 1) / MOTION_CELL;
    const int rows = (h + MOTION_CELL - 1) / MOTION_CELL;
    const auto cell = [&](int i, int j) {
        return cells[size_t(std::clamp(j, 0, rows - 1)) * size_t(cols) +
                     size_t(std::clamp(i, 0, cols - 1))];
    };
    const auto source = [&](int x, int y) {
        return neighbour + size_t(std::clamp(y, 0, h - 1)) * size_t(stride) +
               size_t(std::clamp(x, 0, w - 1));
    };
    for (int y = row_begin; y < row_end; ++y) {
        nr::pixel_yc* row = out + size_t(y - row_begin) * size_t(out_stride);
        // The windows of cell rows j - 1 and j cover this row.
        const int j = (y + HALF) / MOTION_CELL;
        const int ty = (y + HALF) % MOTION_CELL;
        const int wy[2] = {WEIGHTS - 1 - 2 * ty, 2 * ty + 1};
        // Runs of MOTION_CELL pixels share the windows of cells i - 1 and i.
        for (int i = 0; i <= cols; ++i) {
            const int x_begin = std::max(0, i * MOTION_CELL - HALF);
            const int x_end = std::min(w, i * MOTION_CELL + HALF);
            const motion_vector v[4] = {cell(i - 1, j - 1), cell(i, j - 1), cell(i - 1, j),
                                        cell(i, j)};
            if (v[0] == v[1] && v[0] == v[2] && v[0] == v[3]) {
                const int y_from = y + v[0].y;
                if (x_begin + v[0].x >= 0 && x_end + v[0].x <= w && y_from >= 0 && y_from < h) {
                    std::memcpy(row + x_begin, source(x_begin + v[0].x, y_from),
                                size_t(x_end - x_begin) * sizeof(nr::pixel_yc));
                } else {
                    for (int x = x_begin; x < x_end; ++x)
                        row[x] = *source(x + v[0].x, y_from);
                }
                continue;
            }
            for (int x = x_begin; x < x_end; ++x) {
                const int tx = (x + HALF) % MOTION_CELL;
                const int wx[2] = {WEIGHTS - 1 - 2 * tx, 2 * tx + 1};
                const blend_term t[4] = {
                    {source(x + v[0].x, y + v[0].y), wy[0] * wx[0]},
                    {source(x + v[1].x, y + v[1].y), wy[0] * wx[1]},
                    {source(x + v[2].x, y + v[2].y), wy[1] * wx[0]},
                    {source(x + v[3].x, y + v[3].y), wy[1] * wx[1]},
                };
                row[x] = {blended(t, &nr::pixel_yc::y), blended(t, &nr::pixel_yc::cb),
                          blended(t, &nr::pixel_yc::cr)};
            }
        }
    }
}

}  // namespace cli
