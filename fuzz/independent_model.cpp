/*
 * Works out the plug-in's rules a second time, apart from its code: settings come from the tests'
 * literal derivation, the spatial window from the reference prefilter, and the summed frames and
 * their average from the plain loops below. summing_order and within_keyframe_stretch pick the
 * neighbours, and temporal_average combines the prefiltered pictures of those neighbours.
 */
#include "independent_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "literal_settings.h"
#include "spatial_reference.h"

namespace fuzz::model {

settings settings_from_controls(const int* track, const int* check) {
    return test::literal_settings(track, check);
}

std::vector<int> summing_order(int f, int neighbours, int select_start, int select_end) {
    std::vector<int> order;
    for (int j = 1; j <= neighbours; ++j)
        if (f + j <= select_end) order.push_back(f + j);
    for (int j = 1; j <= neighbours; ++j)
        if (f - j >= select_start && f - j >= 0) order.push_back(f - j);
    // The combined list is cut to six. For f=10 with five neighbours and end 20, it is 11 to 15
    // then 9, and 8 is dropped.
    if (order.size() > 6) order.resize(6);
    return order;
}

bool within_keyframe_stretch(int f, int n, int frame_n,
                             const std::function<bool(int)>& is_keyframe) {
    // Looking back, a keyframe at n itself is allowed. Only keyframes from n+1 up to f bar it.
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

picture prefiltered(const picture& source, int w, int h, int max_w, const settings& s) {
    picture out = source;
    if (s.window == nr::spatial_window::none) return out;
    nr::geometry g;
    // max_h equals h because the picture holds exactly h stride rows.
    g.w = w, g.h = h, g.max_w = max_w, g.max_h = h;
    test::reference_spatial_prefilter(reinterpret_cast<const nr::pixel_yc*>(source.data()),
                                      reinterpret_cast<nr::pixel_yc*>(out.data()), g, s);
    return out;
}

picture temporal_average(const picture& current, const std::vector<const picture*>& summed, int w,
                         int h, int max_w, const settings& s) {
    // Copying the whole stride keeps the filler beyond w as it is in current.
    picture out(current.begin(), current.begin() + size_t(max_w) * size_t(h));
    auto average = [&](int16_t PIXEL_YC::*channel, int threshold, size_t at) {
        const int centre = current[at].*channel;
        int16_t sum = int16_t(centre);
        int values = 1;
        for (const picture* other : summed) {
            const int v = (*other)[at].*channel;
            // The test is strict, so a threshold of 0 accepts no neighbour and leaves the centre
            // value unchanged.
            if (std::abs(v - centre) < threshold) {
                // The sum goes through uint16_t so it wraps modulo 65536. For example, 30000 plus
                // 30000 becomes -5536 before the division.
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
