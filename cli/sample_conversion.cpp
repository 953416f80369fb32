/*
 * Converts between integer codes at a bit depth and a signed scale on which luma codes 16 to 235
 * (at 8 bits) span 0 to 4096 and chroma codes 16 to 240 span -2048 to 2048. sample_conversion
 * fills four tables once: code to value over every code of the depth, and value to code over all
 * 65536 int16_t values.
 */
#include "cli/sample_conversion.h"

#include <algorithm>

namespace cli {

namespace {

// a / b rounded to the nearest whole number, halves up; b > 0.
int64_t rounded_div(int64_t a, int64_t b) {
    const int64_t n = 2 * a + b;
    const int64_t d = 2 * b;
    // Division truncates toward zero, so a negative numerator takes this form to round down: a =
    // -3, b = 2 gives n = -4, d = 4 and -((4 + 3) / 4) = -1, so -1.5 goes up to -1.
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

int clamp_code(int64_t code, int depth) {
    return int(std::clamp<int64_t>(code, 0, (int64_t(1) << depth) - 1));
}

int64_t unit(int depth) { return int64_t(1) << (depth - 8); }

}  // namespace

int luma_from_code(int code, int depth) {
    // At 8 bits a multiply and shift: code 16 gives 299 - 299 = 0, code 235 gives 4395 - 299 =
    // 4096.
    if (depth == 8) return ((code * 1197) >> 6) - 299;
    const int64_t k = unit(depth);
    return int(rounded_div((code - 16 * k) * 4096, 219 * k));
}

int chroma_from_code(int code, int depth) {
    if (depth == 8) return ((code - 128) * 4681 + 164) >> 8;
    const int64_t k = unit(depth);
    return int(rounded_div((code - 128 * k) * 2048, 112 * k));
}

int code_from_luma(int value, int depth) {
    // Values beyond the scale would give codes outside the depth's range, so the result is
    // clamped.
    if (depth == 8) return clamp_code(((value * 219 + 383) >> 12) + 16, 8);
    const int64_t k = unit(depth);
    return clamp_code(rounded_div(int64_t(value) * 219 * k, 4096) + 16 * k, depth);
}

int code_from_chroma(int value, int depth) {
    if (depth == 8) return clamp_code((((value + 2048) * 7 + 66) >> 7) + 16, 8);
    const int64_t k = unit(depth);
    return clamp_code(rounded_div(int64_t(value) * 112 * k, 2048) + 128 * k, depth);
}

sample_conversion::sample_conversion(int depth)
    : depth_(depth), max_code_((1 << depth) - 1), luma_(size_t(max_code_) + 1),
      chroma_(size_t(max_code_) + 1), luma_code_(65536), chroma_code_(65536) {
    for (int code = 0; code <= max_code_; ++code) {
        luma_[code] = int16_t(luma_from_code(code, depth));
        chroma_[code] = int16_t(chroma_from_code(code, depth));
    }
    // The value tables are indexed by the value's bit pattern as uint16_t, so negative values fill
    // the upper half.
    for (int value = INT16_MIN; value <= INT16_MAX; ++value) {
        luma_code_[uint16_t(value)] = uint16_t(code_from_luma(value, depth));
        chroma_code_[uint16_t(value)] = uint16_t(code_from_chroma(value, depth));
    }
}

}  // namespace cli
