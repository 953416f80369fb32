// The preview picture: one frame before and after the filter, and what the
// filter changed, side by side in a PNG file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/frame/frame_format.h"

namespace cli {

// How much the difference panel amplifies the change.
constexpr int DIFFERENCE_GAIN = 8;
// Dark columns between the panels.
constexpr int PANEL_GAP = 4;

// An 8-bit RGB image, rows top to bottom.
struct rgb_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3
};

// Lays out the frame's samples before and after the filter (the stream's
// layout and depth) as three panels: before, after, and the difference
// after - before, amplified DIFFERENCE_GAIN times around mid-grey (luma) and
// no colour (chroma). Colours use the BT.601 video-range matrix.
rgb_image compose_preview(const frame_format& f, const uint8_t* before, const uint8_t* after);

// Writes the image as an 8-bit RGB PNG to `file`, which stays the caller's
// to flush and close; `name` names it in messages. Throws cli_error when the
// image cannot be written.
void write_png(std::FILE* file, const std::string& name, const rgb_image& image);

}  // namespace cli
