// Expected results, computed the slow and obvious way, for pictures served
// by the simulated host.
#pragma once

#include <cstdlib>
#include <random>
#include <vector>

#include "nr/settings.h"
#include "simulated_host.h"

namespace test {

// Pseudo-random pixel for frame n at (x, y): luma around `level` with noise
// of +- `noise`, chroma likewise around 0.
inline PIXEL_YC noisy_pixel(int n, int x, int y, int level = 1500, int noise = 120) {
    std::minstd_rand r(unsigned(n * 7919 + y * 104729 + x * 31 + 1));
    auto around = [&](int centre) { return short(centre + int(r() % (2 * noise + 1)) - noise); };
    return {around(level), around(0), around(0)};
}

// The result of the temporal average of frame f over the frames `summed`
// (already chosen), with the spatial pre-filter off, for a host's clip and
// controls. Rows from h on are left as FILLER; stride filler comes from f.
inline picture model_average(const simulated_host& host, int f, const std::vector<int>& summed) {
    const nr::nr_settings s = nr::derive_settings(host.track, host.check);
    const picture& c = host.clip[f];
    picture out(c.size(), FILLER);
    for (size_t i = 0; i < size_t(host.max_w) * host.h; ++i) out[i] = c[i];
    auto average = [&](short PIXEL_YC::*channel, int threshold, int x, int y) {
        const short centre = at(c, host.max_w, x, y).*channel;
        short sum = centre;
        int taken = 0;
        for (int n : summed) {
            const short v = at(host.clip[n], host.max_w, x, y).*channel;
            if (std::abs(centre - v) < threshold) {
                sum = short(sum + v);
                ++taken;
            }
        }
        return short(sum / (taken + 1));
    };
    for (int y = 0; y < host.h; ++y)
        for (int x = 0; x < host.w; ++x) {
            PIXEL_YC& o = out[size_t(y) * host.max_w + x];
            o.y = average(&PIXEL_YC::y, s.luma_threshold, x, y);
            if (s.process_chroma) {
                o.cb = average(&PIXEL_YC::cb, s.chroma_threshold, x, y);
                o.cr = average(&PIXEL_YC::cr, s.chroma_threshold, x, y);
            }
        }
    return out;
}

// Number of pixels where two pictures differ (0 when equal).
inline size_t differing_pixels(const picture& a, const picture& b) {
    if (a.size() != b.size()) return size_t(-1);
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += !(a[i] == b[i]);
    return n;
}

}  // namespace test
