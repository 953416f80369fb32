// Random pictures for comparing kernels with their plain forms: random
// shapes and strides, values from the whole 16-bit range, from the extremes
// only, or close together so that thresholds decide.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "nr/pixel.h"

namespace test {

using nr::pixel_yc;

enum class value_spread { whole_range, extremes, clustered, video };
constexpr value_spread ALL_SPREADS[] = {value_spread::whole_range, value_spread::extremes,
                                        value_spread::clustered, value_spread::video};

// Draws pixels of one kind. Clustered values lie within `spread` of a
// per-generator level, so a threshold of about `spread` takes some and
// leaves others. Video pixels are what pictures hold in practice: luma
// clustered likewise within 0..4096, chroma anywhere in -2048..2048.
class value_source {
public:
    value_source(std::mt19937& rng, value_spread kind, int spread)
        : rng_(rng), kind_(kind), spread_(spread),
          level_(std::uniform_int_distribution<int>(-32768 + spread, 32767 - spread)(rng)) {}

    pixel_yc pixel() {
        if (kind_ != value_spread::video) return {(*this)(), (*this)(), (*this)()};
        const int luma = (level_ % 4097 + 4097) % 4097 +
                         std::uniform_int_distribution<int>(-spread_, spread_)(rng_);
        return {int16_t(luma < 0 ? 0 : luma > 4096 ? 4096 : luma), chroma(), chroma()};
    }

    int16_t operator()() {
        switch (kind_) {
        case value_spread::whole_range:
            return int16_t(std::uniform_int_distribution<int>(-32768, 32767)(rng_));
        case value_spread::extremes: {
            static constexpr int16_t values[] = {-32768, -32767, -32766, -1, 0, 1, 32766, 32767};
            return values[std::uniform_int_distribution<int>(0, 7)(rng_)];
        }
        case value_spread::clustered:
        case value_spread::video: break;
        }
        return int16_t(level_ + std::uniform_int_distribution<int>(-spread_, spread_)(rng_));
    }

private:
    int16_t chroma() { return int16_t(std::uniform_int_distribution<int>(-2048, 2048)(rng_)); }

    std::mt19937& rng_;
    value_spread kind_;
    int spread_;
    int level_;
};

// A picture of `rows` rows of `stride` pixels, every pixel (filler too) drawn
// from `values`.
inline std::vector<pixel_yc> random_picture(int stride, int rows, value_source& values) {
    std::vector<pixel_yc> p(size_t(stride) * rows);
    for (pixel_yc& px : p) px = values.pixel();
    return p;
}

inline int random_int(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

}  // namespace test
