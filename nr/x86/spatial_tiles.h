// The spatial pass as the vector kernels run it, shared by the SSE2 and the
// AVX2 files: the picture is cut into tiles of up to 256 columns, and each
// tile is walked from the top down with its window rows held as planar
// 32-bit rows (luma, cb, cr apart) in a small ring on the stack. Columns and
// rows outside the picture are held too, with a luma no centre ever takes,
// so every pixel, at the edges as inside, runs the same vector code, eight
// at a time; only whole image pixels are written back.
//
// `V` gives the eight-lane operations for one instruction set. Everything
// here has internal linkage on purpose (see nr/temporal_pixel.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "nr/kernels.h"
#include "nr/x86/x86_kernels.h"

namespace nr {

// Every planar luma carries COUNT_UNIT on top of its value, so that the sum
// of the taken lumas also counts them: sum = luma sum + count * COUNT_UNIT,
// and a luma sum stays within +-positions * 32768, below COUNT_UNIT / 2 for
// every window the vector kernels take (MOST_VECTOR_WINDOW_POSITIONS).
constexpr int COUNT_SHIFT = 21;
constexpr int32_t COUNT_UNIT = 1 << COUNT_SHIFT;
static_assert(int64_t(MOST_VECTOR_WINDOW_POSITIONS) * 32768 < COUNT_UNIT / 2);
// The planar luma of a pixel outside the picture: so far from any
// COUNT_UNIT + luma that no threshold up to WIDEST_SPATIAL_THRESHOLD takes it.
constexpr int32_t OUTSIDE_LUMA = 1 << 30;
constexpr int TILE_COLUMNS = 256;
constexpr int GROUP = 8;  // pixels per vector step

// Window shape, from the table: rows -RY..RY around the centre (without the
// centre row when the centre is no position of its window), columns -RX..RX.
template <spatial_window WINDOW>
struct tile_shape {
    static constexpr int RY = shape_of(WINDOW).radius_y;
    static constexpr int RX = shape_of(WINDOW).radius_x;
    static constexpr int RING = 2 * RY + 1;
    static constexpr bool CENTRE_ROW_IN_WINDOW = shape_of(WINDOW).centre_counts_twice;
    static constexpr int SPAN = TILE_COLUMNS + 2 * RX;  // planar columns of a tile
};

struct planar_row {
    int32_t* y;
    int32_t* cb;
    int32_t* cr;
};

// Fills `row` with the planar form of columns first_x .. first_x + count - 1
// of source row `sy`; what lies outside the picture gets OUTSIDE_LUMA.
template <class V>
static inline void load_planar_row(const spatial_pass& p, int sy, int first_x, int count,
                                   const planar_row& row) {
    int j = 0;
    if (sy >= 0 && sy < p.h) {
        const pixel_yc* src = p.src + size_t(sy) * size_t(p.src_stride);
        for (; j < count && first_x + j < 0; ++j)
            row.y[j] = OUTSIDE_LUMA, row.cb[j] = row.cr[j] = 0;
        for (; j + GROUP <= count && first_x + j + GROUP <= p.w; j += GROUP)
            V::deinterleave(src + first_x + j, row.y + j, row.cb + j, row.cr + j);
        for (; j < count && first_x + j < p.w; ++j) {
            const pixel_yc px = src[first_x + j];
            row.y[j] = px.y + COUNT_UNIT;
            row.cb[j] = px.cb;
            row.cr[j] = px.cr;
        }
    }
    for (; j < count; ++j) row.y[j] = OUTSIDE_LUMA, row.cb[j] = row.cr[j] = 0;
}

// The thresholds in the form the lanes test: a window luma v is taken when
// (v - (centre + reach_offset)) < limit as signed 32-bit lanes, that is
// when v - centre + threshold - 1 lies in 0 .. 2 * threshold - 2 as
// unsigned. The 2^31 in both terms turns the unsigned test into a signed one.
struct lane_threshold {
    int32_t reach_offset;
    int32_t limit;
};

static inline lane_threshold lane_threshold_for(int threshold) {
    const uint32_t sign = 0x80000000u;
    return {int32_t(uint32_t(1 - threshold) - sign), int32_t(uint32_t(2 * threshold - 1) - sign)};
}

// Sums of the taken window pixels of eight centres.
template <class V>
struct group_sums {
    typename V::vec y, cb, cr;
};

template <class V, spatial_window WINDOW, bool CHROMA>
static inline group_sums<V> window_sums(const planar_row* ring, int j, typename V::vec centre,
                                        const lane_threshold& t) {
    using shape = tile_shape<WINDOW>;
    using vec = typename V::vec;
    const vec base = V::add(centre, V::set1(t.reach_offset));
    const vec limit = V::set1(t.limit);
    group_sums<V> s{V::zero(), V::zero(), V::zero()};
#pragma GCC unroll 8
    for (int r = 0; r < shape::RING; ++r) {
        if (!shape::CENTRE_ROW_IN_WINDOW && r == shape::RY) continue;
#pragma GCC unroll 8
        for (int dx = 0; dx <= 2 * shape::RX; ++dx) {
            const vec v = V::load(ring[r].y + j + dx);
            const vec take = V::cmpgt(limit, V::sub(v, base));
            s.y = V::add(s.y, V::and_(v, take));
            if constexpr (CHROMA) {
                s.cb = V::add(s.cb, V::and_(V::load(ring[r].cb + j + dx), take));
                s.cr = V::add(s.cr, V::and_(V::load(ring[r].cr + j + dx), take));
            }
        }
    }
    return s;
}

// One output row of a tile: `count` pixels from `out`, centres in `centre`.
template <class V, spatial_window WINDOW, bool CHROMA, bool PLAIN>
static inline void filter_tile_row(const spatial_pass& p, const planar_row* ring, int count,
                                   pixel_yc* out, const lane_threshold& t) {
    using shape = tile_shape<WINDOW>;
    using vec = typename V::vec;
    const planar_row& centre = ring[shape::RY];
    for (int g = 0; g < count; g += GROUP) {
        const int j = g + shape::RX;  // planar column of the first centre
        const vec cy = V::load(centre.y + j);
        const group_sums<V> s = window_sums<V, WINDOW, CHROMA>(ring, g, cy, t);
        // Split the luma sum into the count and the plain sum.
        const vec n = V::template shift_right<COUNT_SHIFT>(V::add(s.y, V::set1(COUNT_UNIT / 2)));
        const vec sum_y = V::sub(s.y, V::template shift_left<COUNT_SHIFT>(n));
        const vec c_y = V::sub(cy, V::set1(COUNT_UNIT));
        const vec c_cb = V::load(centre.cb + j);
        const vec c_cr = V::load(centre.cr + j);
        // Blend per channel: (term + c * k) / den with term the plain sum
        // and k the centre weight (weighted: term * a + c * k).
        const vec b = V::set1(p.centre_weight);
        vec q_y, q_cb = c_cb, q_cr = c_cr;
        if constexpr (PLAIN) {
            const typename V::plain_divisor d = V::plain_divisor_for(V::add(n, b));
            q_y = V::plain_quotient(sum_y, c_y, b, d);
            if constexpr (CHROMA) {
                q_cb = V::plain_quotient(s.cb, c_cb, b, d);
                q_cr = V::plain_quotient(s.cr, c_cr, b, d);
            }
        } else {
            const typename V::weighted_divisor d =
                V::weighted_divisor_for(n, p.neighbour_weight, p.centre_weight);
            q_y = V::weighted_quotient(sum_y, c_y, b, d);
            if constexpr (CHROMA) {
                q_cb = V::weighted_quotient(s.cb, c_cb, b, d);
                q_cr = V::weighted_quotient(s.cr, c_cr, b, d);
            }
        }
        if (count - g >= GROUP) {
            V::interleave(q_y, q_cb, q_cr, out + g);
        } else {
            pixel_yc last[GROUP];
            V::interleave(q_y, q_cb, q_cr, last);
            std::memcpy(out + g, last, size_t(count - g) * sizeof(pixel_yc));
        }
    }
}

// Columns x_begin .. x_end - 1 of the rows row_begin .. row_end - 1.
template <class V, spatial_window WINDOW, bool CHROMA, bool PLAIN>
static void spatial_tiles(const spatial_pass& p, int x_begin, int x_end) {
    using shape = tile_shape<WINDOW>;
    alignas(32) int32_t storage[shape::RING][3][shape::SPAN + GROUP];
    const lane_threshold t = lane_threshold_for(p.threshold);
    for (int x0 = x_begin; x0 < x_end; x0 += TILE_COLUMNS) {
        const int count = x_end - x0 < TILE_COLUMNS ? x_end - x0 : TILE_COLUMNS;
        const int span = (count + GROUP - 1) / GROUP * GROUP + 2 * shape::RX;
        planar_row ring[shape::RING];
        for (int r = 0; r < shape::RING; ++r)
            ring[r] = {storage[r][0], storage[r][1], storage[r][2]};
        for (int r = 0; r + 1 < shape::RING; ++r)
            load_planar_row<V>(p, p.row_begin - shape::RY + r, x0 - shape::RX, span, ring[r]);
        for (int y = p.row_begin; y < p.row_end; ++y) {
            load_planar_row<V>(p, y + shape::RY, x0 - shape::RX, span, ring[shape::RING - 1]);
            pixel_yc* out = p.dst + size_t(y) * size_t(p.dst_stride) + x0;
            filter_tile_row<V, WINDOW, CHROMA, PLAIN>(p, ring, count, out, t);
            const planar_row oldest = ring[0];
            for (int r = 0; r + 1 < shape::RING; ++r) ring[r] = ring[r + 1];
            ring[shape::RING - 1] = oldest;
        }
    }
}

// Calls engine.template operator()<WINDOW, CHROMA, PLAIN>() for the pass's
// window (generated from the table of windows), colour setting and blend.
// The plain blend fits single precision; the weighted one needs double. A
// window the tiles do not know (which the dispatch never sends) goes to the
// plain form.
template <class Engine>
static void with_spatial_variant(const spatial_pass& p, Engine&& engine) {
    const bool plain = p.neighbour_weight == 1 && (p.centre_weight == 1 || p.centre_weight == 2);
    const bool known = with_window(p.window, [&]<spatial_window WINDOW>() {
        if (p.chroma) {
            if (plain) return engine.template operator()<WINDOW, true, true>();
            return engine.template operator()<WINDOW, true, false>();
        }
        if (plain) return engine.template operator()<WINDOW, false, true>();
        return engine.template operator()<WINDOW, false, false>();
    });
    if (!known) spatial_pass_scalar(p);
}

// The whole pass with the eight-lane operations V.
template <class V>
static void spatial_pass_vector(const spatial_pass& p) {
    if (p.row_begin >= p.row_end || p.w <= 0) return;
    with_spatial_variant(p, [&]<spatial_window WINDOW, bool CHROMA, bool PLAIN>() {
        spatial_tiles<V, WINDOW, CHROMA, PLAIN>(p, 0, p.w);
    });
}

}  // namespace nr
