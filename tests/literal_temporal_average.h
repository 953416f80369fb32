// The temporal average exactly as the filter describes it, step by step: copy
// the current picture, zero a buffer of counters, accumulate each neighbour
// into the copy, then normalise. Slow and obvious; the kernels are held to it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "nr/pixel.h"
#include "nr/settings.h"

namespace test {

using nr::pixel_yc;

// Per pixel and per channel, how many neighbours were accepted into the sum.
struct pixel_count {
    uint16_t y, cb, cr;
};

// Accepts only when the difference is strictly below the threshold, so a threshold of 0 accepts
// nothing; the sum is stored back as int16_t after each addition.
inline void literal_take_if_close(int16_t current, int16_t candidate, int threshold, int16_t& sum,
                                  uint16_t& count) {
    if (std::abs(int(current) - int(candidate)) < threshold) {
        sum = int16_t(sum + candidate);
        ++count;
    }
}

inline void literal_temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                                     int neighbour_count, pixel_yc* out, const nr::geometry& g,
                                     const nr::nr_settings& s) {
    // The copy is the starting sum, so the current pixel counts as one sample, hence the count + 1
    // divisor below.
    std::memcpy(out, current, g.used_pixels() * sizeof(pixel_yc));
    // With no neighbours the output is the current picture unchanged.
    if (neighbour_count == 0) return;
    std::vector<pixel_count> counts(g.used_pixels(), pixel_count{0, 0, 0});
    for (int i = 0; i < neighbour_count; ++i)
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                // Rows lie max_w pixels apart; only the first w of each are used.
                const size_t at = size_t(y) * g.max_w + x;
                const pixel_yc& c = current[at];
                const pixel_yc& b = neighbours[i][at];
                literal_take_if_close(c.y, b.y, s.luma_threshold, out[at].y, counts[at].y);
                if (s.process_chroma) {
                    literal_take_if_close(c.cb, b.cb, s.chroma_threshold, out[at].cb,
                                          counts[at].cb);
                    literal_take_if_close(c.cr, b.cr, s.chroma_threshold, out[at].cr,
                                          counts[at].cr);
                }
            }
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const size_t at = size_t(y) * g.max_w + x;
            // E.g. current 100 with neighbours 104 and 96 both accepted: 300 / (2 + 1) = 100;
            // integer division truncates toward zero.
            out[at].y = int16_t(out[at].y / (counts[at].y + 1));
            // Without chroma processing cb and cr keep the copied values.
            if (s.process_chroma) {
                out[at].cb = int16_t(out[at].cb / (counts[at].cb + 1));
                out[at].cr = int16_t(out[at].cr / (counts[at].cr + 1));
            }
        }
}

}  // namespace test
