// Sample codes of the tool's frames, at any of their depths, to and from the
// editor's pixel scale (luma 0..4096 from video black to white, chroma
// -2048..2048).
#pragma once

#include <cstdint>
#include <vector>

namespace cli {

// The single-value formulas (k = 2^(depth-8), video black 16k, white 235k,
// chroma centre 128k, chroma span 112k on each side):
//   Y = (y - 16k) * 4096 / 219k        y = Y * 219k / 4096 + 16k
//   C = (c - 128k) * 2048 / 112k       c = C * 112k / 2048 + 128k
// Into the scale: 8 bits, the editor's own conversion, ((y * 1197) >> 6) - 299
// and ((c - 128) * 4681 + 164) >> 8; 9 to 16 bits rounded to the nearest,
// halves up. Back to codes, every depth rounds to the nearest code, so a
// filtered value between two codes is not pulled towards either and the
// picture's mean brightness survives the trip: at 8 bits
// ((Y * 219 + 2048) >> 12) + 16 and (((C + 2048) * 7 + 64) >> 7) + 16, halves
// up; above 8 bits exact halves go to the even code. Codes back are clamped to
// 0 .. 2^depth - 1. Up to 12 bits one code is at least one step of the
// editor's scale, so every code comes back exactly.
int luma_from_code(int code, int depth);
int chroma_from_code(int code, int depth);
int code_from_luma(int value, int depth);
int code_from_chroma(int value, int depth);
// The chroma code nearest the mean sum / n of n = 1, 2 or 4 values, rounded
// once (a mean first rounded to the scale and then to a code would round
// twice, both times up at halves).
int code_from_chroma_sum(int sum, int n, int depth);

// The same formulas as tables, for whole frames.
class sample_conversion {
public:
    explicit sample_conversion(int depth);

    int max_code() const { return max_code_; }
    // Codes above the depth's range are read as the largest code.
    int16_t luma(unsigned code) const {
        return luma_[code > unsigned(max_code_) ? max_code_ : code];
    }
    int16_t chroma(unsigned code) const {
        return chroma_[code > unsigned(max_code_) ? max_code_ : code];
    }
    uint16_t luma_code(int16_t value) const { return luma_code_[uint16_t(value)]; }
    uint16_t chroma_code(int16_t value) const { return chroma_code_[uint16_t(value)]; }
    uint16_t chroma_code_of_sum(int sum, int n) const {
        return n == 1 ? chroma_code(int16_t(sum)) : uint16_t(code_from_chroma_sum(sum, n, depth_));
    }

private:
    int depth_;
    int max_code_;
    std::vector<int16_t> luma_, chroma_;             // by code
    std::vector<uint16_t> luma_code_, chroma_code_;  // by value, as uint16_t
};

}  // namespace cli
