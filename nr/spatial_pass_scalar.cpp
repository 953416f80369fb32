// The spatial pre-filter in plain C++: each row split by column position so
// that interior pixels need no bounds tests.
#include <algorithm>
#include <cstdlib>

#include "nr/kernels.h"

namespace nr {

namespace {

// Every mode ends in the same blend of the centre c and the sum S of the
// accepted window pixels (n of them), per channel:
//     (S * neighbour + c * centre) / (centre + n * neighbour).
// The weighted modes take both weights from the settings. The plain modes are
// the blend with neighbour weight 1 and the centre's start weight: 2 for the
// vertical pair (which does not hold the centre), 1 for the boxes (whose
// window holds the centre, so it weighs two there as well).
struct blend {
    int neighbour;
    int centre;
};

// Sums of one pixel's accepted window pixels.
struct window_sum {
    int y = 0;
    int cb = 0;
    int cr = 0;
    int n = 0;
};

// Adds p when its luma lies within the threshold of the centre's (|d| <
// threshold). Branch-free: acceptance depends on noise and is unpredictable.
template <bool CHROMA>
inline void take_if_close(const pixel_yc& p, int centre_y, int threshold, window_sum& s) {
    const int take = -int(std::abs(p.y - centre_y) < threshold);  // all ones or zero
    s.y += p.y & take;
    if constexpr (CHROMA) {
        s.cb += p.cb & take;
        s.cr += p.cr & take;
    }
    s.n -= take;
}

// The blend for one pixel; cb and cr pass through unless CHROMA.
template <bool CHROMA>
inline pixel_yc blended(const pixel_yc& c, const window_sum& s, blend b) {
    const int divisor = b.centre + s.n * b.neighbour;
    pixel_yc out = c;
    out.y = int16_t((s.y * b.neighbour + c.y * b.centre) / divisor);
    if constexpr (CHROMA) {
        out.cb = int16_t((s.cb * b.neighbour + c.cb * b.centre) / divisor);
        out.cr = int16_t((s.cr * b.neighbour + c.cr * b.centre) / divisor);
    }
    return out;
}

// What one picture row needs: the source rows of its window, the row itself
// in the source and in the destination, and the filter's parameters.
struct row_job {
    const pixel_yc* const* window_rows;  // ROWS of them, already cut at the top and bottom
    const pixel_yc* centre;
    pixel_yc* out;
    int w;
    int threshold;
    blend weights;
};

// A pixel whose window is cut by the left or right edge: only the columns
// first_x..last_x are inside the picture.
template <int ROWS, bool CHROMA>
inline void filter_edge_pixel(const row_job& job, int x, int first_x, int last_x) {
    const pixel_yc c = job.centre[x];
    window_sum s;
    for (int r = 0; r < ROWS; ++r)
        for (int wx = first_x; wx <= last_x; ++wx)
            take_if_close<CHROMA>(job.window_rows[r][wx], c.y, job.threshold, s);
    job.out[x] = blended<CHROMA>(c, s, job.weights);
}

// One picture row with a window of ROWS rows (cut at the picture's top and
// bottom by the caller) and columns x - RADIUS .. x + RADIUS. The row is
// split by column position: the RADIUS columns at each end have their window
// cut by the edge (for the 5x5 window: first and second, second-to-last and
// last); every column between has its whole window inside the picture and is
// filtered without any bounds test. A row narrower than the window has edge
// columns only.
template <int ROWS, int RADIUS, bool CHROMA>
void filter_row(const row_job& job) {
    const pixel_yc* rows[ROWS > 0 ? ROWS : 1];
    std::copy_n(job.window_rows, ROWS, rows);
    const int w = job.w;
    const int interior_begin = std::min(RADIUS, w);
    const int interior_end = std::max(interior_begin, w - RADIUS);

    for (int x = 0; x < interior_begin; ++x)
        filter_edge_pixel<ROWS, CHROMA>(job, x, 0, std::min(x + RADIUS, w - 1));

    for (int x = interior_begin; x < interior_end; ++x) {
        const pixel_yc c = job.centre[x];
        window_sum s;
        for (int r = 0; r < ROWS; ++r)
            for (int dx = -RADIUS; dx <= RADIUS; ++dx)
                take_if_close<CHROMA>(rows[r][x + dx], c.y, job.threshold, s);
        job.out[x] = blended<CHROMA>(c, s, job.weights);
    }

    // These columns exist only when the row is at least RADIUS wide, so
    // x - RADIUS >= 0 here.
    for (int x = interior_end; x < w; ++x)
        filter_edge_pixel<ROWS, CHROMA>(job, x, x - RADIUS, w - 1);
}

// Calls filter_row with the row count as a constant, so that the interior
// loop is unrolled for each window height that occurs (fewer rows near the
// top and bottom, and in pictures lower than the window).
template <int MAX_ROWS, int RADIUS, bool CHROMA>
void filter_row_with(int row_count, const row_job& job) {
    if constexpr (MAX_ROWS > 0) {
        if (row_count < MAX_ROWS) return filter_row_with<MAX_ROWS - 1, RADIUS, CHROMA>(row_count, job);
    }
    filter_row<MAX_ROWS, RADIUS, CHROMA>(job);
}

// The vertical window, plain or weighted: the pixels directly above and
// below, where those rows exist.
template <bool CHROMA>
void filter_vertical_pair(const spatial_pass& p, blend weights) {
    const size_t stride = size_t(p.src_stride);
    for (int y = p.row_begin; y < p.row_end; ++y) {
        const pixel_yc* centre = p.src + size_t(y) * stride;
        const pixel_yc* window_rows[2];
        int row_count = 0;
        if (y > 0) window_rows[row_count++] = centre - stride;
        if (y + 1 < p.h) window_rows[row_count++] = centre + stride;
        const row_job job{window_rows, centre, p.dst + size_t(y) * size_t(p.dst_stride), p.w,
                          p.threshold, weights};
        filter_row_with<2, 0, CHROMA>(row_count, job);
    }
}

// The 3x3 and 5x5 windows, plain or weighted: the square window of side 2 * RADIUS + 1 around the
// pixel, the pixel itself included, cut at every edge of the picture.
template <int RADIUS, bool CHROMA>
void filter_square(const spatial_pass& p, blend weights) {
    const size_t stride = size_t(p.src_stride);
    for (int y = p.row_begin; y < p.row_end; ++y) {
        const int top = std::max(y - RADIUS, 0);
        const int bottom = std::min(y + RADIUS, p.h - 1);
        const pixel_yc* window_rows[2 * RADIUS + 1];
        int row_count = 0;
        for (int wy = top; wy <= bottom; ++wy) window_rows[row_count++] = p.src + size_t(wy) * stride;
        const row_job job{window_rows, p.src + size_t(y) * stride,
                          p.dst + size_t(y) * size_t(p.dst_stride), p.w, p.threshold, weights};
        filter_row_with<2 * RADIUS + 1, RADIUS, CHROMA>(row_count, job);
    }
}

// A window of no pixels: every pixel stays its centre.
void copy_rows(const spatial_pass& p) {
    for (int y = p.row_begin; y < p.row_end; ++y)
        std::copy_n(p.src + size_t(y) * size_t(p.src_stride), p.w,
                    p.dst + size_t(y) * size_t(p.dst_stride));
}

template <bool CHROMA>
void filter_window(const spatial_pass& p) {
    const blend weights{p.neighbour_weight, p.centre_weight};
    switch (p.window) {
    case 1: filter_vertical_pair<CHROMA>(p, weights); break;
    case 2: filter_square<1, CHROMA>(p, weights); break;
    case 3: filter_square<2, CHROMA>(p, weights); break;
    default: copy_rows(p); break;  // so that no row is left unwritten
    }
}

}  // namespace

void spatial_pass_scalar(const spatial_pass& p) {
    if (p.chroma)
        filter_window<true>(p);
    else
        filter_window<false>(p);
}

}  // namespace nr
