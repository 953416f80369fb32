// The YUV4MPEG2 header line, to and from a frame format: "YUV4MPEG2" and
// space-separated tags, each one letter and its value: W width, H height,
// F frame rate n:d, I interlacing, A pixel aspect n:d, C colour space,
// X anything (XCOLORRANGE=FULL or LIMITED is read).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/frame/frame_format.h"

namespace cli {

// Lines longer than this, the header's or a frame's, are not YUV4MPEG2 (or
// not meant to be read).
constexpr size_t MAX_Y4M_LINE = 65536;

// The buffer a stream is read and written through: frames are large.
constexpr size_t STREAM_BUFFER = size_t(1) << 20;

// Reads the header line (without its newline). Throws cli_error naming the
// problem: not YUV4MPEG2, a malformed or unsupported tag, a missing size,
// or a picture larger than the tool takes. The C tag's siting is not kept:
// the filter replicates chroma, and a stream's header passes on as it came.
frame_format parse_y4m_header(std::string_view line);

// The header line (without its newline) for frames of `f`: W, H, F and A
// when given, I (p unless the fields are top or bottom first), C, and
// XCOLORRANGE when the range is known.
std::string y4m_header_line(const frame_format& f);

}  // namespace cli
