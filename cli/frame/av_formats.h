// Between FFmpeg's pixel formats and the frames the tool filters: which
// formats are the tool's own layouts, which layout a foreign one is
// converted to, and which format an encoder is given the frames in.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "cli/frame/frame_format.h"

namespace cli {

// The planar format that stores samples as the tool's frames do (little-
// endian above 8 bits); the limited-range name for 8 bits ("yuv420p").
AVPixelFormat pixel_format_of(chroma_layout layout, int depth);

// When `f` stores its samples as one of the tool's layouts (the full-range
// yuvj* forms included, and the yuva* forms, whose alpha plane is beside
// them): that layout and depth.
bool is_native(AVPixelFormat f, chroma_layout& layout, int& depth);

// The layout and depth the tool filters `f` in when it is not native: the
// nearest layout that keeps every sample (RGB and Bayer as 4:4:4, 4:1:1 as
// 4:2:2, grey with alpha as grey) at no lower depth.
void nearest_layout(AVPixelFormat f, chroma_layout& layout, int& depth);

// The libswscale flags of every conversion, in and out: accurate rounding,
// and chroma interpolated in full to and from RGB.
constexpr int SCALER_FLAGS = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

// The tool's layout with an alpha plane beside it: yuva*p (little-endian
// above 8 bits), ya8 or ya16le for grey; AV_PIX_FMT_NONE where FFmpeg has
// none for that layout and depth.
AVPixelFormat with_alpha(chroma_layout layout, int depth);

// The format an encoder that offers `offered` (ended by AV_PIX_FMT_NONE;
// nullptr: any format) is given frames stored as `frames` in: `frames`
// itself when offered, else the nearest offered one libswscale writes, as
// libavcodec weighs what each would lose (colour, then alpha, then depth
// and chroma resolution). An encoder that names a
// full-range yuvj form before any limited YUV one takes limited YUV only as
// an extension of its standard (MJPEG): `limited_range` frames go to it in
// a full-range form. AV_PIX_FMT_NONE when nothing fits.
AVPixelFormat nearest_offered(const AVPixelFormat* offered, AVPixelFormat frames,
                              bool limited_range);

// Whether `f` is one of the full-range yuvj* forms.
bool is_full_range_form(AVPixelFormat f);

// Whether `f` stores RGB (or Bayer) samples.
bool is_rgb(AVPixelFormat f);

// Whether `f` carries an alpha plane.
bool has_alpha(AVPixelFormat f);

// The frame format's field order, range and chroma siting against FFmpeg's
// (a value FFmpeg adds later reads as unknown).
field_order field_order_of(AVFieldOrder f);
AVFieldOrder av_field_order(field_order f);
colour_range range_of(AVColorRange r);
AVColorRange av_range(colour_range r);
chroma_siting siting_of(AVChromaLocation l);
AVChromaLocation av_siting(chroma_siting s);

// FFmpeg's message for an error code.
std::string av_error_text(int error);

// The name FFmpeg gives `f`, "unknown" for none.
std::string pixel_format_name(AVPixelFormat f);

}  // namespace cli
