// Expected results, computed the slow and obvious way, for pictures served
// by the simulated host.
#pragma once

#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "literal_settings.h"
#include "nr/settings.h"
#include "simulated_host.h"
#include "spatial_reference.h"

namespace test {

// Pseudo-random pixel for frame n at (x, y): luma around `level` with noise
// of +- `noise`, chroma likewise around 0.
inline PIXEL_YC noisy_pixel(int n, int x, int y, int level = 1500, int noise = 120) {
    std::minstd_rand r(unsigned(n * 7919 + y * 104729 + x * 31 + 1));
    auto around = [&](int centre) { return short(centre + int(r() % (2 * noise + 1)) - noise); };
    return {around(level), around(0), around(0)};
}

// The frames of a host's clip as the ring holds them once pre-filtered with
// spatial mode `mode` and the rest of `s` (the reference form): image pixels
// filtered, stride filler and lower rows as the clip has them.
inline std::vector<picture> prefiltered_clip(const simulated_host& host, int mode,
                                             const nr::nr_settings& s) {
    if (mode == 0) return host.clip;
    nr::nr_settings with_mode = s;
    set_spatial_mode(with_mode, mode);
    const nr::geometry g{host.w, host.h, host.max_w, host.max_h};
    std::vector<picture> frames;
    for (const picture& frame : host.clip) {
        picture out = frame;
        reference_spatial_prefilter(reinterpret_cast<const nr::pixel_yc*>(frame.data()),
                                    reinterpret_cast<nr::pixel_yc*>(out.data()), g, with_mode);
        frames.push_back(std::move(out));
    }
    return frames;
}

// The result of the temporal average of frame f over the frames `summed`
// (already chosen), taking the frames from `frames` (the clip as the ring
// holds it), for a host's controls. Rows from h on are left as FILLER;
// stride filler comes from frames[f].
inline picture model_average(const simulated_host& host, const std::vector<picture>& frames, int f,
                             const std::vector<int>& summed) {
    const nr::nr_settings s = literal_settings(host.track, host.check);
    const picture& c = frames[f];
    picture out(c.size(), FILLER);
    for (size_t i = 0; i < size_t(host.max_w) * host.h; ++i) out[i] = c[i];
    auto average = [&](short PIXEL_YC::*channel, int threshold, int x, int y) {
        const short centre = at(c, host.max_w, x, y).*channel;
        short sum = centre;
        int taken = 0;
        for (int n : summed) {
            const short v = at(frames[n], host.max_w, x, y).*channel;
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

// The same with the spatial pre-filter off: the clip's own frames.
inline picture model_average(const simulated_host& host, int f, const std::vector<int>& summed) {
    return model_average(host, host.clip, f, summed);
}

// Number of pixels where two pictures differ (0 when equal).
inline size_t differing_pixels(const picture& a, const picture& b) {
    if (a.size() != b.size()) return size_t(-1);
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += !(a[i] == b[i]);
    return n;
}

// Number of image pixels (the w x h of the host's pictures) where two
// pictures differ. The filler of a pre-filtered slot is never written, so it
// is not compared.
inline size_t differing_image_pixels(const simulated_host& host, const picture& a,
                                     const picture& b) {
    size_t n = 0;
    for (int y = 0; y < host.h; ++y)
        for (int x = 0; x < host.w; ++x) n += !(at(a, host.max_w, x, y) == at(b, host.max_w, x, y));
    return n;
}

}  // namespace test
