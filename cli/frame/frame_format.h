// What the tool knows of the frames it filters, whatever they came in: the
// picture's size, chroma layout and bit depth, which say how its samples are
// stored, and what travels with them to the output (rate, pixel aspect,
// field order, colour range and description, chroma siting). The YUV4MPEG2
// reader and writer turn it from and into header text; the FFmpeg reader
// fills it from the decoder and the encoder reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cli {

enum class chroma_layout {
    c420,  // one chroma sample per 2x2 pixels
    c422,  // one chroma sample per 2x1 pixels
    c444,  // one chroma sample per pixel
    mono,  // luma only
};

// Every layout and depth the tool filters, with the names the two kinds of
// input and output give it: the YUV4MPEG2 colour space (C tag; 8-bit 4:2:0
// may add its siting, "420jpeg"), FFmpeg's planar pixel format (little-
// endian above 8 bits), and FFmpeg's format with an alpha plane beside it
// (empty where FFmpeg 5.1 has none).
struct sample_layout {
    chroma_layout layout;
    int depth;  // bits per sample
    std::string_view y4m_tag;
    std::string_view av_name;
    std::string_view av_alpha_name;
};
constexpr sample_layout SAMPLE_LAYOUTS[] = {
    {chroma_layout::c420, 8, "420", "yuv420p", "yuva420p"},
    {chroma_layout::c420, 9, "420p9", "yuv420p9le", "yuva420p9le"},
    {chroma_layout::c420, 10, "420p10", "yuv420p10le", "yuva420p10le"},
    {chroma_layout::c420, 12, "420p12", "yuv420p12le", ""},
    {chroma_layout::c420, 14, "420p14", "yuv420p14le", ""},
    {chroma_layout::c420, 16, "420p16", "yuv420p16le", "yuva420p16le"},
    {chroma_layout::c422, 8, "422", "yuv422p", "yuva422p"},
    {chroma_layout::c422, 9, "422p9", "yuv422p9le", "yuva422p9le"},
    {chroma_layout::c422, 10, "422p10", "yuv422p10le", "yuva422p10le"},
    {chroma_layout::c422, 12, "422p12", "yuv422p12le", "yuva422p12le"},
    {chroma_layout::c422, 14, "422p14", "yuv422p14le", ""},
    {chroma_layout::c422, 16, "422p16", "yuv422p16le", "yuva422p16le"},
    {chroma_layout::c444, 8, "444", "yuv444p", "yuva444p"},
    {chroma_layout::c444, 9, "444p9", "yuv444p9le", "yuva444p9le"},
    {chroma_layout::c444, 10, "444p10", "yuv444p10le", "yuva444p10le"},
    {chroma_layout::c444, 12, "444p12", "yuv444p12le", "yuva444p12le"},
    {chroma_layout::c444, 14, "444p14", "yuv444p14le", ""},
    {chroma_layout::c444, 16, "444p16", "yuv444p16le", "yuva444p16le"},
    {chroma_layout::mono, 8, "mono", "gray", "ya8"},
    {chroma_layout::mono, 9, "mono9", "gray9le", ""},
    {chroma_layout::mono, 10, "mono10", "gray10le", ""},
    {chroma_layout::mono, 12, "mono12", "gray12le", ""},
    {chroma_layout::mono, 14, "mono14", "gray14le", ""},
    {chroma_layout::mono, 16, "mono16", "gray16le", "ya16le"},
};

// The table's row for a layout and depth; nullptr for a depth it lacks.
constexpr const sample_layout* find_layout(chroma_layout layout, int depth) {
    for (const sample_layout& s : SAMPLE_LAYOUTS)
        if (s.layout == layout && s.depth == depth) return &s;
    return nullptr;
}

// Largest pictures the tool takes: each side, and the pixels of one frame
// (8192 x 8192; an 8K UHD frame is 7680 x 4320). The window of frames kept
// in memory is sized from these before anything is allocated.
constexpr int MAX_SIDE = 16384;
constexpr int64_t MAX_PIXELS = int64_t(1) << 26;

// How the two fields of a frame are ordered in time; the last two are coded
// in one order and shown in the other.
enum class field_order {
    unknown,
    progressive,
    top_first,
    bottom_first,
    top_coded_bottom_first,
    bottom_coded_top_first,
};

enum class colour_range { unspecified, limited, full };

// Where a chroma sample sits among the luma samples it covers.
enum class chroma_siting { unspecified, left, centre, top_left, top, bottom_left, bottom };

// Colour primaries, transfer and matrix are code points of ITU-T H.273, as
// files state them; 2 is "unspecified".
constexpr int UNSPECIFIED_COLOUR = 2;

struct frame_format {
    int width = 0;
    int height = 0;
    chroma_layout layout = chroma_layout::c420;
    int depth = 8;     // bits per sample: one of SAMPLE_LAYOUTS' depths
    int rate_num = 0;  // frames per second, rate_num / rate_den (0: not given)
    int rate_den = 0;
    int aspect_num = 0;  // a pixel's width to its height (0: not given)
    int aspect_den = 0;
    cli::field_order fields = cli::field_order::unknown;
    colour_range range = colour_range::unspecified;
    chroma_siting siting = chroma_siting::unspecified;
    int primaries = UNSPECIFIED_COLOUR;
    int transfer = UNSPECIFIED_COLOUR;
    int matrix = UNSPECIFIED_COLOUR;

    bool operator==(const frame_format&) const = default;

    // Horizontal and vertical pixels covered by one chroma sample.
    int chroma_step_x() const { return layout == chroma_layout::c444 ? 1 : 2; }
    int chroma_step_y() const { return layout == chroma_layout::c420 ? 2 : 1; }
    int chroma_width() const;   // 0 for mono
    int chroma_height() const;  // 0 for mono
    int bytes_per_sample() const { return depth > 8 ? 2 : 1; }
    size_t luma_bytes() const;
    size_t chroma_plane_bytes() const;  // one of the two chroma planes
    size_t frame_bytes() const;         // the samples of one frame, as stored
    double frame_rate() const {
        return rate_num > 0 && rate_den > 0 ? double(rate_num) / rate_den : 0;
    }
};

// Samples are stored as bytes at 8 bits and as little-endian 16-bit words
// above, read and written byte by byte, so on any machine.
inline unsigned word_sample(const uint8_t* samples, size_t i) {
    return unsigned(samples[2 * i]) | unsigned(samples[2 * i + 1]) << 8;
}
inline unsigned sample_at(const uint8_t* samples, size_t i, bool wide) {
    return wide ? word_sample(samples, i) : samples[i];
}
inline void put_sample(uint8_t* samples, size_t i, unsigned code, bool wide) {
    if (!wide) {
        samples[i] = uint8_t(code);
        return;
    }
    samples[2 * i] = uint8_t(code);
    samples[2 * i + 1] = uint8_t(code >> 8);
}

// Throws cli_error when the pictures are larger than the tool takes.
void check_picture_size(const frame_format& f);

}  // namespace cli
