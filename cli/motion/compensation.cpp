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

// One channel of the four windows' blend; rounds to nearest, halves up
// (the shift rounds down, negative values too).
inline int16_t blended(int a, int b, int c, int d, const int (&w)[4]) {
    return int16_t((a * w[0] + b * w[1] + c * w[2] + d * w[3] + (1 << (WEIGHT_SHIFT - 1))) >>
                   WEIGHT_SHIFT);
}

inline nr::pixel_yc blended(const nr::pixel_yc& a, const nr::pixel_yc& b, const nr::pixel_yc& c,
                            const nr::pixel_yc& d, const int (&w)[4]) {
    return {blended(a.y, b.y, c.y, d.y, w), blended(a.cb, b.cb, c.cb, d.cb, w),
            blended(a.cr, b.cr, c.cr, d.cr, w)};
}

// The four windows' weights at pixel t of a run.
inline void weights_at(int t, int wy_top, int wy_bottom, int (&weight)[4]) {
    const int left = WEIGHTS - 1 - 2 * t, right = 2 * t + 1;
    weight[0] = wy_top * left;
    weight[1] = wy_top * right;
    weight[2] = wy_bottom * left;
    weight[3] = wy_bottom * right;
}

// Runs gathered for the blend kernel before it is called: a row's worth
// at 1920 pixels, so that a call pays for itself.
constexpr int JOBS = 256;

}  // namespace

void blend_runs_plain(const blend_job* jobs, int count, int wy_top, int wy_bottom) {
    int weight[MOTION_CELL][4];
    for (int t = 0; t < MOTION_CELL; ++t) weights_at(t, wy_top, wy_bottom, weight[t]);
    for (int n = 0; n < count; ++n) {
        const blend_job& job = jobs[n];
        for (int t = 0; t < MOTION_CELL; ++t)
            job.out[t] =
                blended(job.from[0][t], job.from[1][t], job.from[2][t], job.from[3][t], weight[t]);
    }
}

void compensate_rows(const nr::pixel_yc* neighbour, int w, int h, int stride,
                     const motion_vector* cells, int row_begin, int row_end, nr::pixel_yc* out,
                     int out_stride, blend_kernel blend) {
    const int cols = (w + MOTION_CELL - 1) / MOTION_CELL;
    const int rows = (h + MOTION_CELL - 1) / MOTION_CELL;
    const auto source = [&](int x, int y) {
        return neighbour + size_t(std::clamp(y, 0, h - 1)) * size_t(stride) +
               size_t(std::clamp(x, 0, w - 1));
    };
    blend_job jobs[JOBS];
    for (int y = row_begin; y < row_end; ++y) {
        nr::pixel_yc* row = out + size_t(y - row_begin) * size_t(out_stride);
        // The windows of cell rows j - 1 and j cover this row (the edge
        // rows' windows stand in for those past the picture).
        const int j = (y + HALF) / MOTION_CELL;
        const int ty = (y + HALF) % MOTION_CELL;
        const int wy[2] = {WEIGHTS - 1 - 2 * ty, 2 * ty + 1};
        const motion_vector* above = cells + size_t(std::clamp(j - 1, 0, rows - 1)) * size_t(cols);
        const motion_vector* below = cells + size_t(std::clamp(j, 0, rows - 1)) * size_t(cols);
        int queued = 0;
        // Runs of MOTION_CELL pixels share the windows of cells i - 1 and i.
        for (int i = 0; i <= cols; ++i) {
            const int x_begin = std::max(0, i * MOTION_CELL - HALF);
            const int x_end = std::min(w, i * MOTION_CELL + HALF);
            // The last cell's right half may lie wholly past the picture.
            if (x_begin >= x_end) break;
            const int left = std::max(i - 1, 0), right = std::min(i, cols - 1);
            const motion_vector v[4] = {above[left], above[right], below[left], below[right]};
            const bool whole = x_end - x_begin == MOTION_CELL;
            if (v[0] == v[1] && v[0] == v[2] && v[0] == v[3]) {
                const int y_from = y + v[0].y;
                if (x_begin + v[0].x >= 0 && x_end + v[0].x <= w && y_from >= 0 && y_from < h) {
                    const nr::pixel_yc* from = source(x_begin + v[0].x, y_from);
                    // (A whole run's length known here saves a call to memcpy.)
                    if (whole)
                        std::memcpy(row + x_begin, from, MOTION_CELL * sizeof(nr::pixel_yc));
                    else
                        std::memcpy(row + x_begin, from,
                                    size_t(x_end - x_begin) * sizeof(nr::pixel_yc));
                } else {
                    for (int x = x_begin; x < x_end; ++x) row[x] = *source(x + v[0].x, y_from);
                }
                continue;
            }
            // The run's source rows, and whether each window's pixels of
            // the run lie inside the picture (then no pixel needs clamping).
            const nr::pixel_yc* from[4];
            bool inside = true;
            for (int k = 0; k < 4; ++k) {
                const int y_from = std::clamp(y + v[k].y, 0, h - 1);
                from[k] = neighbour + size_t(y_from) * size_t(stride);
                inside = inside && x_begin + v[k].x >= 0 && x_end + v[k].x <= w;
            }
            // A whole run inside the picture goes to the kernel; the runs
            // cut by the picture's sides, and those reading past them, are
            // few and done here.
            if (inside && whole) {
                blend_job& job = jobs[queued++];
                for (int k = 0; k < 4; ++k) job.from[k] = from[k] + x_begin + v[k].x;
                job.out = row + x_begin;
                if (queued == JOBS) {
                    blend(jobs, queued, wy[0], wy[1]);
                    queued = 0;
                }
                continue;
            }
            for (int x = x_begin; x < x_end; ++x) {
                int weight[4];
                weights_at((x + HALF) % MOTION_CELL, wy[0], wy[1], weight);
                const auto at = [&](int k) { return from[k][std::clamp(x + v[k].x, 0, w - 1)]; };
                row[x] = blended(at(0), at(1), at(2), at(3), weight);
            }
        }
        if (queued > 0) blend(jobs, queued, wy[0], wy[1]);
    }
}

}  // namespace cli
