/*
 * Computes the spatial pre-filter one pixel at a time as a reference. For each image pixel, every
 * offset of the chosen window that falls inside the w x h picture is tested: neighbours whose luma
 * lies strictly within the threshold of the centre's are summed, and the centre is then blended
 * in, either with the settings' weights or by a plain count. Rows are addressed by max_w, so only
 * image pixels are read or written.
 */
#include "spatial_reference.h"

#include <cstdlib>

namespace test {

namespace {

// Whether the offset (dx, dy) from the centre belongs to the window:
// 1 the pixels directly above and below, 2 the 3x3 square, 3 the 5x5 square.
bool in_window(int window, int dx, int dy) {
    switch (window) {
    case 1: return dx == 0 && (dy == -1 || dy == 1);
    case 2: return std::abs(dx) <= 1 && std::abs(dy) <= 1;
    case 3: return std::abs(dx) <= 2 && std::abs(dy) <= 2;
    }
    // Any other window value, 0 included, selects no offsets, so taken stays 0.
    return false;
}

}  // namespace

void reference_spatial_prefilter(const nr::pixel_yc* src, nr::pixel_yc* dst, const nr::geometry& g,
                                 const nr::nr_settings& s) {
    const bool weighted = s.weighted;
    const int window = int(s.window);
    const int t = s.spatial_threshold;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const nr::pixel_yc c = src[y * g.max_w + x];
            int sum_y = 0, sum_cb = 0, sum_cr = 0, taken = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int wx = x + dx, wy = y + dy;
                    if (!in_window(window, dx, dy)) continue;
                    if (wx < 0 || wx >= g.w || wy < 0 || wy >= g.h) continue;
                    const nr::pixel_yc p = src[wy * g.max_w + wx];
                    // The bounds are strict, so a threshold of 0 takes nothing and 1 takes equal
                    // luma only; the centre's own offset passes whenever t >= 1.
                    if (c.y - t < p.y && p.y < c.y + t) {
                        sum_y += p.y;
                        sum_cb += p.cb;
                        sum_cr += p.cr;
                        ++taken;
                    }
                }

            // Starting from the centre keeps cb and cr unchanged when chroma is off.
            nr::pixel_yc out = c;
            if (weighted) {
                const int a = s.neighbour_weight, b = s.centre_weight;
                // The division truncates toward zero. For example, with a=1, b=2, three neighbours
                // summing to 30 and c.y=10, the result is (30+20)/(2+3)=10.
                out.y = int16_t((sum_y * a + c.y * b) / (b + taken * a));
                if (s.process_chroma) {
                    out.cb = int16_t((sum_cb * a + c.cb * b) / (b + taken * a));
                    out.cr = int16_t((sum_cr * a + c.cr * b) / (b + taken * a));
                }
            } else {
                // The centre starts the sums; the vertical pair counts it twice.
                const int start = window == 1 ? 2 : 1;
                // For example, with the 3x3 window and nine equal lumas of 10, the result is
                // (10+90)/(1+9)=10.
                out.y = int16_t((start * c.y + sum_y) / (start + taken));
                if (s.process_chroma) {
                    out.cb = int16_t((start * c.cb + sum_cb) / (start + taken));
                    out.cr = int16_t((start * c.cr + sum_cr) / (start + taken));
                }
            }
            dst[y * g.max_w + x] = out;
        }
}

}  // namespace test
