#include "cli/frame/sample_conversion.h"

#include <algorithm>

namespace cli {

namespace {

// a / b rounded to the nearest whole number, halves up; b > 0.
int64_t rounded_div(int64_t a, int64_t b) {
    const int64_t n = 2 * a + b;
    const int64_t d = 2 * b;
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

int clamp_code(int64_t code, int depth) {
    return int(std::clamp<int64_t>(code, 0, (int64_t(1) << depth) - 1));
}

int64_t unit(int depth) { return int64_t(1) << (depth - 8); }

// num / 2^shift rounded to the nearest. An exact half goes up at 8 bits (the
// shift-and-add the vector code does too) and to the even neighbour above 8
// bits, where halves are common enough (one chroma value in 32 at 10 bits) that
// always rounding them up would brighten the picture measurably.
int64_t rounded_shift(int64_t num, int shift, bool halves_to_even) {
    if (shift <= 0) return num * (int64_t(1) << -shift);
    int64_t q = num >> shift;
    const int64_t rest = num - q * (int64_t(1) << shift), half = int64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (!halves_to_even || (q & 1)))) ++q;
    return q;
}

int log2_of(int n) { return n == 4 ? 2 : n == 2 ? 1 : 0; }

}  // namespace

int luma_from_code(int code, int depth) {
    if (depth == 8) return ((code * 1197) >> 6) - 299;
    const int64_t k = unit(depth);
    return int(rounded_div((code - 16 * k) * 4096, 219 * k));
}

int chroma_from_code(int code, int depth) {
    if (depth == 8) return ((code - 128) * 4681 + 164) >> 8;
    const int64_t k = unit(depth);
    return int(rounded_div((code - 128 * k) * 2048, 112 * k));
}

// Y * 219k / 4096 = (Y * 219 << (depth - 8)) / 2^12; at 8 bits this is
// ((Y * 219 + 2048) >> 12) + 16.
int code_from_luma(int value, int depth) {
    const int64_t k = unit(depth);
    return clamp_code(rounded_shift(int64_t(value) * 219 * k, 12, depth > 8) + 16 * k, depth);
}

// (S / n) * 112k / 2048 = (S * 7 << (depth - 8)) / 2^(7 + log2 n); at 8 bits
// ((S * 7 + n * 14400) >> (7 + log2 n)) + 16, which for n = 1 is
// (((C + 2048) * 7 + 64) >> 7) + 16.
int code_from_chroma_sum(int sum, int n, int depth) {
    const int64_t k = unit(depth);
    return clamp_code(rounded_shift(int64_t(sum) * 7 * k, 7 + log2_of(n), depth > 8) + 128 * k,
                      depth);
}

int code_from_chroma(int value, int depth) { return code_from_chroma_sum(value, 1, depth); }

sample_conversion::sample_conversion(int depth)
    : depth_(depth), max_code_((1 << depth) - 1), luma_(size_t(max_code_) + 1),
      chroma_(size_t(max_code_) + 1), luma_code_(65536), chroma_code_(65536) {
    for (int code = 0; code <= max_code_; ++code) {
        luma_[code] = int16_t(luma_from_code(code, depth));
        chroma_[code] = int16_t(chroma_from_code(code, depth));
    }
    for (int value = INT16_MIN; value <= INT16_MAX; ++value) {
        luma_code_[uint16_t(value)] = uint16_t(code_from_luma(value, depth));
        chroma_code_[uint16_t(value)] = uint16_t(code_from_chroma(value, depth));
    }
}

}  // namespace cli
