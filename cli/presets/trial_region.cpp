/*
 * Builds the trial's frames: when a picture holds at most TRIAL_SAMPLES luma samples the caller's
 * frame pointers are kept as they are; otherwise a centred crop of each frame is copied, luma then
 * both chroma planes, into buffers this object owns, and format_ is narrowed to the crop's size so
 * that frames_ reads as a clip of that format.
 */
#include "cli/presets/trial_region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cli {

namespace {

// Copies rows `top` to `top + rows` and columns `left` to `left + columns` of
// a plane `width` samples wide.
uint8_t* copy_plane(const uint8_t* from, int width, int left, int top, int columns, int rows,
                    int bytes, uint8_t* to) {
    for (int y = 0; y < rows; ++y) {
        std::memcpy(to, from + (size_t(top + y) * size_t(width) + size_t(left)) * size_t(bytes),
                    size_t(columns) * size_t(bytes));
        to += size_t(columns) * size_t(bytes);
    }
    // Returns the end of what was written, so the next plane is copied straight after it and the
    // copy has the narrowed format's plane layout.
    return to;
}

}  // namespace

trial_region::trial_region(const std::vector<const uint8_t*>& frames, const frame_format& f)
    : format_(f) {
    const double samples = double(f.width) * double(f.height);
    if (samples <= double(TRIAL_SAMPLES)) {
        frames_ = frames;
        return;
    }
    // Both sides are scaled by the same factor, keeping the shape: 1920 x 1080 gives sqrt(307200 /
    // 2073600) = 0.3849, so 739 columns, cut to 738 at a chroma step of 2, and 415 rows, cut to
    // 414.
    const double scale = std::sqrt(double(TRIAL_SAMPLES) / samples);
    const int step_x = f.chroma_step_x(), step_y = f.chroma_step_y();
    // The max keeps at least one chroma sample across even for a very narrow picture.
    format_.width = std::max(step_x, int(f.width * scale) / step_x * step_x);
    format_.height = std::max(step_y, int(f.height * scale) / step_y * step_y);
    // The offsets are rounded down to whole chroma steps so that the chroma crop, at left / step_x
    // and top / step_y, covers the same pixels as the luma crop: (1920 - 738) / 2 = 591 becomes
    // 590.
    const int left = (f.width - format_.width) / 2 / step_x * step_x;
    const int top = (f.height - format_.height) / 2 / step_y * step_y;
    const int bytes = f.bytes_per_sample();
    copies_.reserve(frames.size());
    for (const uint8_t* frame : frames) {
        std::vector<uint8_t> copy(format_.frame_bytes());
        uint8_t* to = copy_plane(frame, f.width, left, top, format_.width, format_.height, bytes,
                                 copy.data());
        // Mono frames have no chroma planes to copy.
        if (f.layout != chroma_layout::mono)
            for (int plane = 0; plane < 2; ++plane)
                to = copy_plane(frame + f.luma_bytes() + size_t(plane) * f.chroma_plane_bytes(),
                                f.chroma_width(), left / step_x, top / step_y,
                                format_.chroma_width(), format_.chroma_height(), bytes, to);
        copies_.push_back(std::move(copy));
        frames_.push_back(copies_.back().data());
    }
}

}  // namespace cli
