// The pixel and picture shapes the filter works on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nr {

// One pixel of the editor's YCbCr picture: luma 0..4096 from video black to
// white, chroma -2048..2048; values outside those ranges are carried as they
// are. Same layout as the host's pixel: three signed 16-bit fields, 6 bytes.
struct pixel_yc {
    int16_t y;
    int16_t cb;
    int16_t cr;
};
static_assert(sizeof(pixel_yc) == 6, "pixel_yc must match the host's 6-byte pixel");

// Shape of every picture of one call: rows of `max_w` pixels, of which only
// the first `w` of the first `h` rows are image. `max_h` bounds the rows any
// picture of this project can have.
struct geometry {
    int w = 0;
    int h = 0;
    int max_w = 0;
    int max_h = 0;

    // True when the numbers describe a picture that can be processed.
    bool valid() const { return w > 0 && h > 0 && w <= max_w && h <= max_h; }
    // Pixels from the first row to the end of row h - 1, stride filler included.
    size_t used_pixels() const { return size_t(max_w) * size_t(h); }
    friend bool operator==(const geometry&, const geometry&) = default;
};

}  // namespace nr
