#include "nr/temporal_average.h"

#include <cstdlib>
#include <cstring>

namespace nr {

namespace {

inline void take_if_close(int16_t current, int16_t candidate, int threshold, int16_t& sum,
                          uint16_t& count) {
    if (std::abs(int(current) - int(candidate)) < threshold) {
        sum = int16_t(sum + candidate);
        ++count;
    }
}

void accumulate(const pixel_yc* current, const pixel_yc* neighbour, pixel_yc* sums,
                pixel_count* counts, const geometry& g, const nr_settings& s) {
    for (int y = 0; y < g.h; ++y) {
        const size_t row = size_t(y) * g.max_w;
        for (int x = 0; x < g.w; ++x) {
            const pixel_yc& c = current[row + x];
            const pixel_yc& b = neighbour[row + x];
            pixel_yc& sum = sums[row + x];
            pixel_count& n = counts[row + x];
            take_if_close(c.y, b.y, s.luma_threshold, sum.y, n.y);
            if (s.process_chroma) {
                take_if_close(c.cb, b.cb, s.chroma_threshold, sum.cb, n.cb);
                take_if_close(c.cr, b.cr, s.chroma_threshold, sum.cr, n.cr);
            }
        }
    }
}

void normalise(pixel_yc* sums, const pixel_count* counts, const geometry& g, const nr_settings& s) {
    for (int y = 0; y < g.h; ++y) {
        const size_t row = size_t(y) * g.max_w;
        for (int x = 0; x < g.w; ++x) {
            pixel_yc& sum = sums[row + x];
            const pixel_count& n = counts[row + x];
            sum.y = int16_t(sum.y / (n.y + 1));
            if (s.process_chroma) {
                sum.cb = int16_t(sum.cb / (n.cb + 1));
                sum.cr = int16_t(sum.cr / (n.cr + 1));
            }
        }
    }
}

}  // namespace

void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, pixel_yc* out, pixel_count* counts, const geometry& g,
                      const nr_settings& s) {
    std::memcpy(out, current, g.used_pixels() * sizeof(pixel_yc));
    if (neighbour_count == 0) return;  // every count would be 0: the copy is the result
    std::memset(counts, 0, g.used_pixels() * sizeof(pixel_count));
    for (int i = 0; i < neighbour_count; ++i) accumulate(current, neighbours[i], out, counts, g, s);
    normalise(out, counts, g, s);
}

}  // namespace nr
