// The spatial pre-filter in plain C++: each row split by column position so
// that interior pixels need no bounds tests.
#include <algorithm>
#include <cstdlib>

#include "nr/kernels.h"

namespace nr {

namespace {

// Every window ends in the same blend of the centre c and the sum S of the
// accepted window pixels (n of them), per channel:
//     (S * neighbour + c * centre) / (centre + n * neighbour).
// Weighted, both weights come from the settings. Plain, the blend has
// neighbour weight 1 and the centre's start weight: 2 for a window without
// the centre (the vertical pair), 1 for one that holds it (the squares, so it
// weighs two there as well).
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
struct picture_row {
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
inline void filter_edge_pixel(const picture_row& row, int x, int first_x, int last_x) {
    const pixel_yc c = row.centre[x];
    window_sum s;
    for (int r = 0; r < ROWS; ++r)
        for (int wx = first_x; wx <= last_x; ++wx)
            take_if_close<CHROMA>(row.window_rows[r][wx], c.y, row.threshold, s);
    row.out[x] = blended<CHROMA>(c, s, row.weights);
}

// One picture row with a window of ROWS rows (cut at the picture's top and
// bottom by the caller) and columns x - RADIUS .. x + RADIUS. The row is
// split by column position: the RADIUS columns at each end have their window
// cut by the edge (for the 5x5 window: first and second, second-to-last and
// last); every column between has its whole window inside the picture and is
// filtered without any bounds test. A row narrower than the window has edge
// columns only.
template <int ROWS, int RADIUS, bool CHROMA>
void filter_row(const picture_row& row) {
    const pixel_yc* rows[ROWS > 0 ? ROWS : 1];
    std::copy_n(row.window_rows, ROWS, rows);
    const int w = row.w;
    const int interior_begin = std::min(RADIUS, w);
    const int interior_end = std::max(interior_begin, w - RADIUS);

    for (int x = 0; x < interior_begin; ++x)
        filter_edge_pixel<ROWS, CHROMA>(row, x, 0, std::min(x + RADIUS, w - 1));

    for (int x = interior_begin; x < interior_end; ++x) {
        const pixel_yc c = row.centre[x];
        window_sum s;
        for (int r = 0; r < ROWS; ++r)
            for (int dx = -RADIUS; dx <= RADIUS; ++dx)
                take_if_close<CHROMA>(rows[r][x + dx], c.y, row.threshold, s);
        row.out[x] = blended<CHROMA>(c, s, row.weights);
    }

    // These columns exist only when the row is at least RADIUS wide, so
    // x - RADIUS >= 0 here.
    for (int x = interior_end; x < w; ++x)
        filter_edge_pixel<ROWS, CHROMA>(row, x, x - RADIUS, w - 1);
}

// Calls filter_row with the row count as a constant, so that the interior
// loop is unrolled for each window height that occurs (fewer rows near the
// top and bottom, and in pictures lower than the window).
template <int MAX_ROWS, int RADIUS, bool CHROMA>
void filter_row_with(int row_count, const picture_row& row) {
    if constexpr (MAX_ROWS > 0) {
        if (row_count < MAX_ROWS)
            return filter_row_with<MAX_ROWS - 1, RADIUS, CHROMA>(row_count, row);
    }
    filter_row<MAX_ROWS, RADIUS, CHROMA>(row);
}

// Window W, plain or weighted: its rows around each pixel (without the
// pixel's own row when the pixel is not one of its window's positions), cut
// at the picture's top and bottom.
template <spatial_window W, bool CHROMA>
void filter_window(const spatial_pass& p, blend weights) {
    constexpr window_shape shape = shape_of(W);
    constexpr int RY = shape.radius_y;
    const size_t stride = size_t(p.src_stride);
    for (int y = p.row_begin; y < p.row_end; ++y) {
        const pixel_yc* source_rows[2 * RY + 1];
        int row_count = 0;
        for (int wy = std::max(y - RY, 0); wy <= std::min(y + RY, p.h - 1); ++wy)
            if (shape.centre_counts_twice || wy != y)
                source_rows[row_count++] = p.src + size_t(wy) * stride;
        const picture_row row{source_rows,
                              p.src + size_t(y) * stride,
                              p.dst + size_t(y) * size_t(p.dst_stride),
                              p.w,
                              p.threshold,
                              weights};
        filter_row_with<shape.positions / (2 * shape.radius_x + 1), shape.radius_x, CHROMA>(
            row_count, row);
    }
}

// A window of no pixels: every pixel stays its centre.
void copy_rows(const spatial_pass& p) {
    for (int y = p.row_begin; y < p.row_end; ++y)
        std::copy_n(p.src + size_t(y) * size_t(p.src_stride), p.w,
                    p.dst + size_t(y) * size_t(p.dst_stride));
}

template <bool CHROMA>
void filter_any_window(const spatial_pass& p) {
    const blend weights{p.neighbour_weight, p.centre_weight};
    const bool filtered =
        with_window(p.window, [&]<spatial_window W>() { filter_window<W, CHROMA>(p, weights); });
    if (!filtered) copy_rows(p);  // so that no row is left unwritten
}

}  // namespace

void spatial_pass_scalar(const spatial_pass& p) {
    if (p.chroma)
        filter_any_window<true>(p);
    else
        filter_any_window<false>(p);
}

}  // namespace nr
