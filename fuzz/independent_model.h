// What the plug-in must hand back for a frame, worked out a second time from
// the filter's rules alone, slowly and plainly, without any of the filter's
// own code: the working settings from the controls, which frames are summed
// (the selection, the cap of seven, the keyframe stretch), the spatial
// windows (the slow reference form kept with the tests) and the temporal
// average. A wrong rule in the filter then shows as a wrong picture instead
// of being repeated here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "host/host_records.h"
#include "nr/pixel.h"
#include "nr/settings.h"
#include "spatial_reference.h"

namespace fuzz::model {

using host::PIXEL_YC;

// The working settings. Controls outside their slider's range count as the
// nearest value the slider has.
struct settings {
    int neighbours = 0;
    int base_threshold = 0;
    int luma_threshold = 0;
    int chroma_threshold = 0;
    int spatial_mode = 0;
    int neighbour_weight = 0;
    int centre_weight = 0;
    bool process_chroma = false;
};

// Percent of the base threshold through the single-precision constant 0.01
// (its exact value written out), both products in double precision, truncated.
inline int temporal_threshold(int percent, int base) {
    const double single_precision_one_percent = 0.00999999977648258209228515625;
    return int(double(percent) * single_precision_one_percent * double(base));
}

inline settings settings_from_controls(const int* track, const int* check) {
    auto slider = [&](int i, int most) { return std::min(std::max(track[i], 0), most); };
    settings s;
    s.neighbours = slider(0, 4);
    s.base_threshold = slider(1, 100) * 5 * (check[2] != 0 ? 4 : 1);
    s.luma_threshold = temporal_threshold(slider(2, 100), s.base_threshold);
    s.chroma_threshold = temporal_threshold(slider(3, 100), s.base_threshold);
    const int window = slider(4, 3);
    s.spatial_mode = window == 0 ? 0 : check[3] == 1 ? window + 3 : window;
    s.neighbour_weight = slider(5, 100) / 2;
    s.centre_weight = (101 - s.neighbour_weight) * 2;
    s.process_chroma = check[0] != 1;
    return s;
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
    nr::nr_settings window_settings;
    window_settings.spatial_mode = s.spatial_mode;
    window_settings.spatial_threshold = s.base_threshold + 1;
    window_settings.neighbour_weight = s.neighbour_weight;
    window_settings.centre_weight = s.centre_weight;
    window_settings.process_chroma = s.process_chroma;
    nr::geometry g;
    g.w = w, g.h = h, g.max_w = max_w, g.max_h = h;
    test::reference_spatial_prefilter(reinterpret_cast<const nr::pixel_yc*>(source.data()),
                                      reinterpret_cast<nr::pixel_yc*>(out.data()), g,
                                      window_settings);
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
