// What the plug-in must hand back for a frame, worked out a second time from
// the filter's rules alone, slowly and plainly, without any of the filter's
// own code: the working settings from the controls and the spatial windows
// (the plain forms kept with the tests), which frames are summed (the
// selection, the cap of seven, the keyframe stretch) and the temporal
// average. A wrong rule in the filter then shows as a wrong picture instead
// of being repeated here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "host/host_records.h"
#include "literal_settings.h"
#include "nr/pixel.h"
#include "nr/settings.h"
#include "spatial_reference.h"

namespace fuzz::model {

using host::PIXEL_YC;

// The working settings, from the tests' own plain derivation.
using settings = nr::nr_settings;
inline settings settings_from_controls(const int* track, const int* check) {
    return test::literal_settings(track, check);
}

// The frames summed into frame f, in the order they are added: the first six
// of the forward neighbours up to the selection's end followed by the
// backward ones down to its start (and frame 0), whether or not each can be
// used. A neighbour that cannot be used still takes its place.
inline std::vector<int> summing_order(int f, int neighbours, int select_start, int select_end) {
    std::vector<int> order;
    for (int j = 1; j <= neighbours; ++j)
        if (f + j <= select_end) order.push_back(f + j);
    for (int j = 1; j <= neighbours; ++j)
        if (f - j >= select_start && f - j >= 0) order.push_back(f - j);
    if (order.size() > 6) order.resize(6);
    return order;
}

// Whether neighbour n of frame f lies in f's stretch between keyframes: no
// keyframe after it up to and including f (looking back), no keyframe after
// f up to and including it (looking forward). Frames from frame_n on are
// never asked about, so they bound nothing and are never cleared.
inline bool within_keyframe_stretch(int f, int n, int frame_n,
                                    const std::function<bool(int)>& is_keyframe) {
    if (n < f) {
        for (int k = n + 1; k <= f; ++k)
            if (is_keyframe(k)) return false;
        return true;
    }
    if (n >= frame_n) return true;
    for (int k = f + 1; k <= n; ++k)
        if (is_keyframe(k)) return false;
    return true;
}

// A picture as the ring holds it: `source` (whole stride rows) through the
// spatial window of the settings; mode 0 is a copy, the windows write the
// image pixels only.
inline std::vector<PIXEL_YC> prefiltered(const std::vector<PIXEL_YC>& source, int w, int h,
                                         int max_w, const settings& s) {
    std::vector<PIXEL_YC> out = source;
    if (s.spatial_mode == 0) return out;
    nr::geometry g;
    g.w = w, g.h = h, g.max_w = max_w, g.max_h = h;
    test::reference_spatial_prefilter(reinterpret_cast<const nr::pixel_yc*>(source.data()),
                                      reinterpret_cast<nr::pixel_yc*>(out.data()), g, s);
    return out;
}

// The temporal average of `current` with the `summed` pictures (all of the
// same shape): every channel of every image pixel is the 16-bit wrapping sum
// of its own value and each summed value within the channel's threshold of
// it, divided (toward zero) by how many values went in. Chroma is left as it
// is when it is not processed. Stride filler comes from `current`.
using picture = std::vector<PIXEL_YC>;
inline picture temporal_average(const picture& current, const std::vector<const picture*>& summed,
                                int w, int h, int max_w, const settings& s) {
    picture out(current.begin(), current.begin() + size_t(max_w) * size_t(h));
    auto average = [&](int16_t PIXEL_YC::*channel, int threshold, size_t at) {
        const int centre = current[at].*channel;
        int16_t sum = int16_t(centre);
        int values = 1;
        for (const picture* other : summed) {
            const int v = (*other)[at].*channel;
            if (std::abs(v - centre) < threshold) {
                sum = int16_t(uint16_t(sum) + uint16_t(v));
                ++values;
            }
        }
        return int16_t(sum / values);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(max_w) + size_t(x);
            out[at].y = average(&PIXEL_YC::y, s.luma_threshold, at);
            if (s.process_chroma) {
                out[at].cb = average(&PIXEL_YC::cb, s.chroma_threshold, at);
                out[at].cr = average(&PIXEL_YC::cr, s.chroma_threshold, at);
            }
        }
    return out;
}

}  // namespace fuzz::model
