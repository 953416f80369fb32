// The shape of a YUV4MPEG2 stream: picture size, chroma layout, bit depth,
// and the header line it came with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

enum class chroma_layout {
    c420,  // one chroma sample per 2x2 pixels
    c422,  // one chroma sample per 2x1 pixels
    c444,  // one chroma sample per pixel
    mono,  // luma only
};

// Largest pictures the tool takes: each side, and the pixels of one frame
// (8192 x 8192; an 8K UHD frame is 7680 x 4320). The window of frames kept
// in memory is sized from these before anything is allocated.
constexpr int MAX_SIDE = 16384;
constexpr int64_t MAX_PIXELS = int64_t(1) << 26;

struct y4m_format {
    int width = 0;
    int height = 0;
    chroma_layout layout = chroma_layout::c420;
    int depth = 8;     // bits per sample: 8, 9, 10, 12, 14 or 16
    int rate_num = 0;  // frames per second, rate_num / rate_den (F tag; 0: not given)
    int rate_den = 0;
    std::string header;  // the header line as read, without its newline

    // Horizontal and vertical pixels covered by one chroma sample.
    int chroma_step_x() const { return layout == chroma_layout::c444 ? 1 : 2; }
    int chroma_step_y() const { return layout == chroma_layout::c420 ? 2 : 1; }
    int chroma_width() const;   // 0 for mono
    int chroma_height() const;  // 0 for mono
    int bytes_per_sample() const { return depth > 8 ? 2 : 1; }
    size_t luma_bytes() const;
    size_t chroma_plane_bytes() const;  // one of the two chroma planes
    size_t frame_bytes() const;         // the samples of one frame, without "FRAME\n"
    double frame_rate() const {
        return rate_num > 0 && rate_den > 0 ? double(rate_num) / rate_den : 0;
    }
};

// Reads the header line (without its newline). Throws cli_error naming the
// problem: not YUV4MPEG2, a malformed or unsupported tag, a missing size,
// or a picture larger than the tool takes.
y4m_format parse_y4m_header(std::string_view line);

}  // namespace cli
