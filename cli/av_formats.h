// Between FFmpeg's pixel formats and the frames the tool filters: which
// formats are the tool's own layouts, and which layout a foreign one is
// converted to.
#pragma once

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "cli/y4m_format.h"

namespace cli {

// The planar format that stores samples as the tool's frames do (little-
// endian above 8 bits); the limited-range name for 8 bits ("yuv420p").
AVPixelFormat pixel_format_of(chroma_layout layout, int depth);

// When `f` stores its samples as one of the tool's layouts (the full-range
// yuvj* forms included): that layout and depth.
bool is_native(AVPixelFormat f, chroma_layout& layout, int& depth);

// The layout and depth the tool filters `f` in when it is not native: the
// nearest layout that keeps every sample (RGB and Bayer as 4:4:4, 4:1:1 as
// 4:2:2, grey with alpha as grey) at no lower depth.
void nearest_layout(AVPixelFormat f, chroma_layout& layout, int& depth);

// Whether `f` carries an alpha plane.
bool has_alpha(AVPixelFormat f);

// The name FFmpeg gives `f`, "unknown" for none.
std::string pixel_format_name(AVPixelFormat f);

}  // namespace cli
