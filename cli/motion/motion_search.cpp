#include "cli/motion/motion_search.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// Levels stop halving before the cells get too few to say anything.
constexpr int COARSEST_WIDTH = 32;
constexpr int COARSEST_HEIGHT = 24;

uint8_t luma_proxy(int16_t y) {
    // The filter's luma runs 0..4096 from black to white.
    return uint8_t(std::clamp((int(y) + 8) >> 4, 0, 255));
}

void pad_level(const pyramid_level& l, uint8_t* pyramid) {
    uint8_t* origin = pyramid + l.origin;
    for (int y = 0; y < l.h; ++y) {
        uint8_t* row = origin + ptrdiff_t(y) * l.stride;
        std::memset(row - PYRAMID_PAD, row[0], PYRAMID_PAD);
        std::memset(row + l.w, row[l.w - 1], PYRAMID_PAD);
    }
    const size_t row_bytes = size_t(l.stride);
    uint8_t* first = origin - PYRAMID_PAD;
    uint8_t* last = first + ptrdiff_t(l.h - 1) * l.stride;
    for (int p = 1; p <= PYRAMID_PAD; ++p) {
        std::memcpy(first - ptrdiff_t(p) * l.stride, first, row_bytes);
        std::memcpy(last + ptrdiff_t(p) * l.stride, last, row_bytes);
    }
}

int median5(int a, int b, int c, int d, int e) {
    // The middle of five without sorting: the least of four values is never
    // the middle of the five, so it can be dropped, and then the second
    // least of the four left is the answer.
    if (a > b) std::swap(a, b);
    if (c > d) std::swap(c, d);
    if (a > c) {
        std::swap(a, c);
        std::swap(b, d);
    }
    // a is the least of a..d, so it is not the median; e joins b, c, d.
    if (b > e) std::swap(b, e);
    if (b > c) {
        std::swap(b, c);
        std::swap(d, e);
    }
    // b is now the least of b, c, d, e and c <= d: drop b, the median is min(c, e).
    return std::min(c, e);
}

motion_vector median_vector(const motion_vector (&v)[5]) {
    return {median5(v[0].x, v[1].x, v[2].x, v[3].x, v[4].x),
            median5(v[0].y, v[1].y, v[2].y, v[3].y, v[4].y)};
}

// A cell and its four neighbours' places in a field, the edges repeated.
void cross_of(const motion_vector* field, int cols, int rows, int i, int j,
              motion_vector (&out)[5]) {
    const auto at = [&](int x, int y) {
        return field[size_t(std::clamp(y, 0, rows - 1)) * size_t(cols) +
                     size_t(std::clamp(x, 0, cols - 1))];
    };
    out[0] = at(i, j);
    out[1] = at(i - 1, j);
    out[2] = at(i + 1, j);
    out[3] = at(i, j - 1);
    out[4] = at(i, j + 1);
}

// The best vector for one cell among those it is offered.
class cell_match {
public:
    cell_match(const pyramid_level& l, const uint8_t* current, const uint8_t* neighbour, int i,
               int j, motion_vector prediction, sad_kernel sad)
        : stride_(l.stride), sad_(sad), prediction_(prediction) {
        const int x0 = i * MOTION_CELL - (SAD_BLOCK - MOTION_CELL) / 2;
        const int y0 = j * MOTION_CELL - (SAD_BLOCK - MOTION_CELL) / 2;
        block_ = current + l.origin + ptrdiff_t(y0) * l.stride + x0;
        target_ = neighbour + l.origin + ptrdiff_t(y0) * l.stride + x0;
        // The displaced window stays within the padded level.
        min_ = {-PYRAMID_PAD - x0, -PYRAMID_PAD - y0};
        max_ = {l.w + PYRAMID_PAD - SAD_BLOCK - x0, l.h + PYRAMID_PAD - SAD_BLOCK - y0};
        // The prediction is matched first: leaving it costs a share of its
        // own sum, so that only a vector that matches clearly better than
        // the noise lets it go.
        prediction_ = clamped(prediction_);
        best_ = prediction_;
        cost_ = sum_at(prediction_);
        leave_ = leave_charge(cost_);
    }

    motion_vector clamped(motion_vector v) const {
        return {std::clamp(v.x, min_.x, max_.x), std::clamp(v.y, min_.y, max_.y)};
    }

    void offer(motion_vector v) {
        v = clamped(v);
        const uint32_t distance =
            uint32_t(std::abs(v.x - prediction_.x) + std::abs(v.y - prediction_.y));
        if (distance == 0) return;  // matched first
        const uint32_t charge = leave_ + distance * MOTION_SMOOTHNESS;
        if (charge >= cost_) return;  // cannot win
        const uint32_t cost = sum_at(v) + charge;
        // Ties keep the vector offered first, so the order of offers decides.
        if (cost < cost_) {
            cost_ = cost;
            best_ = v;
        }
    }

    // Every vector within `range` of `centre`.
    void offer_around(motion_vector centre, int range) {
        centre = clamped(centre);
        for (int dy = -range; dy <= range; ++dy)
            for (int dx = -range; dx <= range; ++dx) offer({centre.x + dx, centre.y + dy});
    }

    motion_vector best() const { return best_; }

private:
    uint32_t sum_at(motion_vector v) const {
        return sad_(block_, target_ + ptrdiff_t(v.y) * stride_ + v.x, stride_);
    }

    const uint8_t* block_;
    const uint8_t* target_;
    ptrdiff_t stride_;
    sad_kernel sad_;
    motion_vector prediction_;
    motion_vector min_, max_;
    motion_vector best_;
    uint32_t cost_ = UINT32_MAX;
    uint32_t leave_ = 0;
};

void search_cells(const pyramid_layout& layout, int level, const uint8_t* current,
                  const uint8_t* neighbour, int row_begin, int row_end, motion_field& field,
                  sad_kernel sad) {
    const pyramid_level& l = layout.level[level];
    const bool coarsest = level == layout.levels - 1;
    for (int j = row_begin; j < row_end; ++j) {
        for (int i = 0; i < l.cols; ++i) {
            motion_vector offers[5];
            if (coarsest) {
                // Nothing to start from: every vector in reach, the still one preferred.
                cell_match m(l, current, neighbour, i, j, {}, sad);
                m.offer({0, 0});
                m.offer_around({0, 0}, MOTION_COARSE_RANGE);
                field.searched[level][size_t(j) * size_t(l.cols) + size_t(i)] = m.best();
                continue;
            }
            // The coarser level's vectors of the cell's parent and the
            // parent's neighbours, at this level's scale.
            const pyramid_level& parent = layout.level[level + 1];
            cross_of(field.smoothed[level + 1].data(), parent.cols, parent.rows, i / 2, j / 2,
                     offers);
            for (motion_vector& v : offers) v = {2 * v.x, 2 * v.y};
            cell_match m(l, current, neighbour, i, j, median_vector(offers), sad);
            for (int k = 0; k < 5; ++k)
                if (std::find(offers, offers + k, offers[k]) == offers + k) m.offer(offers[k]);
            m.offer({0, 0});
            // The halving lost a pixel's worth of precision: look around the best.
            m.offer_around(m.best(), 1);
            field.searched[level][size_t(j) * size_t(l.cols) + size_t(i)] = m.best();
        }
    }
}

// Each cell may take a neighbouring cell's vector where that fits about as
// well and agrees with the cells around: single odd vectors in flat or
// noisy parts give way to their surroundings.
void smooth_cells(const pyramid_layout& layout, int level, const uint8_t* current,
                  const uint8_t* neighbour, int row_begin, int row_end, motion_field& field,
                  sad_kernel sad) {
    const pyramid_level& l = layout.level[level];
    for (int j = row_begin; j < row_end; ++j) {
        for (int i = 0; i < l.cols; ++i) {
            motion_vector offers[5];
            cross_of(field.searched[level].data(), l.cols, l.rows, i, j, offers);
            cell_match m(l, current, neighbour, i, j, median_vector(offers), sad);
            for (int k = 0; k < 5; ++k)
                if (std::find(offers, offers + k, offers[k]) == offers + k) m.offer(offers[k]);
            field.smoothed[level][size_t(j) * size_t(l.cols) + size_t(i)] = m.best();
        }
    }
}

}  // namespace

pyramid_layout::pyramid_layout(int w, int h) {
    size_t offset = 0;
    for (;;) {
        pyramid_level& l = level[levels++];
        l.w = w;
        l.h = h;
        l.stride = w + 2 * PYRAMID_PAD;
        l.origin = offset + size_t(PYRAMID_PAD) * size_t(l.stride) + PYRAMID_PAD;
        l.cols = (w + MOTION_CELL - 1) / MOTION_CELL;
        l.rows = (h + MOTION_CELL - 1) / MOTION_CELL;
        offset += size_t(h + 2 * PYRAMID_PAD) * size_t(l.stride);
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        if (levels == MOTION_LEVELS || w < COARSEST_WIDTH || h < COARSEST_HEIGHT) break;
    }
    bytes = offset;
}

void build_pyramid(const nr::pixel_yc* picture, int stride, const pyramid_layout& layout,
                   uint8_t* pyramid) {
    const pyramid_level& full = layout.level[0];
    for (int y = 0; y < full.h; ++y) {
        const nr::pixel_yc* in = picture + size_t(y) * size_t(stride);
        uint8_t* out = pyramid + full.origin + ptrdiff_t(y) * full.stride;
        for (int x = 0; x < full.w; ++x) out[x] = luma_proxy(in[x].y);
    }
    pad_level(full, pyramid);
    for (int k = 1; k < layout.levels; ++k) {
        const pyramid_level& from = layout.level[k - 1];
        const pyramid_level& to = layout.level[k];
        for (int y = 0; y < to.h; ++y) {
            // An odd last row or column is taken twice.
            const uint8_t* r0 = pyramid + from.origin + ptrdiff_t(2 * y) * from.stride;
            const uint8_t* r1 =
                pyramid + from.origin + ptrdiff_t(std::min(2 * y + 1, from.h - 1)) * from.stride;
            uint8_t* out = pyramid + to.origin + ptrdiff_t(y) * to.stride;
            for (int x = 0; x < to.w; ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, from.w - 1);
                out[x] = uint8_t((r0[x0] + r0[x1] + r1[x0] + r1[x1] + 2) >> 2);
            }
        }
        pad_level(to, pyramid);
    }
}

void motion_field::reset(const pyramid_layout& layout) {
    for (int k = 0; k < MOTION_LEVELS; ++k) {
        const size_t cells =
            k < layout.levels ? size_t(layout.level[k].cols) * size_t(layout.level[k].rows) : 0;
        searched[k].assign(cells, {});
        smoothed[k].assign(cells, {});
    }
}

int motion_steps(const pyramid_layout& layout) { return 2 * layout.levels; }

int motion_step_rows(const pyramid_layout& layout, int step) {
    return layout.level[layout.levels - 1 - step / 2].rows;
}

void run_motion_step(const pyramid_layout& layout, const uint8_t* current, const uint8_t* neighbour,
                     int step, int row_begin, int row_end, motion_field& field, sad_kernel sad) {
    const int level = layout.levels - 1 - step / 2;
    if (step % 2 == 0)
        search_cells(layout, level, current, neighbour, row_begin, row_end, field, sad);
    else
        smooth_cells(layout, level, current, neighbour, row_begin, row_end, field, sad);
}

void search_motion(const pyramid_layout& layout, const uint8_t* current, const uint8_t* neighbour,
                   motion_field& field, sad_kernel sad) {
    for (int step = 0; step < motion_steps(layout); ++step)
        run_motion_step(layout, current, neighbour, step, 0, motion_step_rows(layout, step), field,
                        sad);
}

}  // namespace cli
