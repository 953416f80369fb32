// The YUV4MPEG2 header line: "YUV4MPEG2" followed by space-separated tags,
// each one letter and its value: W width, H height, F frame rate n:d,
// I interlacing, A pixel aspect n:d, C colour space, X anything.
#include <charconv>
#include <string>

#include "cli/common/cli_error.h"
#include "cli/frame/y4m_format.h"

namespace cli {

namespace {

constexpr std::string_view SIGNATURE = "YUV4MPEG2";

struct colour_space {
    std::string_view tag;
    chroma_layout layout;
    int depth;
};

// Every colour space the tool reads and writes. The three 4:2:0 sitings are
// filtered alike: chroma is replicated, so where it sits does not matter.
constexpr colour_space COLOUR_SPACES[] = {
    {"420jpeg", chroma_layout::c420, 8},  {"420paldv", chroma_layout::c420, 8},
    {"420mpeg2", chroma_layout::c420, 8}, {"420", chroma_layout::c420, 8},
    {"422", chroma_layout::c422, 8},      {"444", chroma_layout::c444, 8},
    {"mono", chroma_layout::mono, 8},     {"420p9", chroma_layout::c420, 9},
    {"420p10", chroma_layout::c420, 10},  {"420p12", chroma_layout::c420, 12},
    {"420p14", chroma_layout::c420, 14},  {"420p16", chroma_layout::c420, 16},
    {"422p9", chroma_layout::c422, 9},    {"422p10", chroma_layout::c422, 10},
    {"422p12", chroma_layout::c422, 12},  {"422p14", chroma_layout::c422, 14},
    {"422p16", chroma_layout::c422, 16},  {"444p9", chroma_layout::c444, 9},
    {"444p10", chroma_layout::c444, 10},  {"444p12", chroma_layout::c444, 12},
    {"444p14", chroma_layout::c444, 14},  {"444p16", chroma_layout::c444, 16},
    {"mono9", chroma_layout::mono, 9},    {"mono10", chroma_layout::mono, 10},
    {"mono12", chroma_layout::mono, 12},  {"mono14", chroma_layout::mono, 14},
    {"mono16", chroma_layout::mono, 16},
};

std::string quoted(std::string_view s) { return quoted_text(s, 40); }

[[noreturn]] void malformed(std::string_view token) {
    throw cli_error("input: malformed tag " + quoted(token) + " in the YUV4MPEG2 header");
}

// A whole number made of digits only; false if anything else is there or it
// does not fit an int.
bool parse_count(std::string_view s, int& out) {
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// "n:d" with both parts whole numbers.
bool parse_ratio(std::string_view s, int& n, int& d) {
    const size_t colon = s.find(':');
    return colon != std::string_view::npos && parse_count(s.substr(0, colon), n) &&
           parse_count(s.substr(colon + 1), d);
}

}  // namespace

int y4m_format::chroma_width() const {
    if (layout == chroma_layout::mono) return 0;
    return (width + chroma_step_x() - 1) / chroma_step_x();
}

int y4m_format::chroma_height() const {
    if (layout == chroma_layout::mono) return 0;
    return (height + chroma_step_y() - 1) / chroma_step_y();
}

size_t y4m_format::luma_bytes() const {
    return size_t(width) * size_t(height) * size_t(bytes_per_sample());
}

size_t y4m_format::chroma_plane_bytes() const {
    return size_t(chroma_width()) * size_t(chroma_height()) * size_t(bytes_per_sample());
}

size_t y4m_format::frame_bytes() const { return luma_bytes() + 2 * chroma_plane_bytes(); }

y4m_format parse_y4m_header(std::string_view line) {
    if (line.substr(0, SIGNATURE.size()) != SIGNATURE ||
        (line.size() > SIGNATURE.size() && line[SIGNATURE.size()] != ' '))
        throw cli_error("input: not a YUV4MPEG2 stream (it begins with " +
                        quoted(line.substr(0, 16)) + ")");

    y4m_format f;
    f.header = std::string(line);
    bool have_width = false, have_height = false;
    std::string seen;  // the tags read so far
    std::string_view rest = line.substr(SIGNATURE.size());
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (token.empty()) continue;  // doubled or trailing space
        const std::string_view value = token.substr(1);
        // Which of two values would count is anyone's guess.
        if (token.front() != 'X') {
            if (seen.find(token.front()) != std::string::npos)
                throw cli_error("input: repeated tag " + quoted(token) +
                                " in the YUV4MPEG2 header");
            seen += token.front();
        }
        switch (token.front()) {
        case 'W':
            if (!parse_count(value, f.width) || f.width == 0) malformed(token);
            have_width = true;
            break;
        case 'H':
            if (!parse_count(value, f.height) || f.height == 0) malformed(token);
            have_height = true;
            break;
        case 'F':
            if (!parse_ratio(value, f.rate_num, f.rate_den)) malformed(token);
            break;
        case 'A': {
            int n = 0, d = 0;
            if (!parse_ratio(value, n, d)) malformed(token);
            break;
        }
        case 'I':
            if (value.size() != 1 ||
                std::string_view("ptbm?").find(value[0]) == std::string_view::npos)
                malformed(token);
            break;
        case 'C': {
            const colour_space* found = nullptr;
            for (const colour_space& c : COLOUR_SPACES)
                if (c.tag == value) found = &c;
            if (found == nullptr)
                throw cli_error("input: unsupported colour space " + quoted(token) +
                                " (the tool reads 4:2:0, 4:2:2, 4:4:4 and mono at 8 to 16 bits)");
            f.layout = found->layout;
            f.depth = found->depth;
            break;
        }
        case 'X': break;  // comments and extensions: passed on in the header, not read
        default:
            throw cli_error("input: unsupported tag " + quoted(token) + " in the YUV4MPEG2 header");
        }
    }
    if (!have_width) throw cli_error("input: the YUV4MPEG2 header has no width (W tag)");
    if (!have_height) throw cli_error("input: the YUV4MPEG2 header has no height (H tag)");
    if (f.width > MAX_SIDE || f.height > MAX_SIDE ||
        int64_t(f.width) * int64_t(f.height) > MAX_PIXELS)
        throw cli_error("input: frames of " + std::to_string(f.width) + "x" +
                        std::to_string(f.height) + " are too large (at most " +
                        std::to_string(MAX_SIDE) + " pixels a side and " +
                        std::to_string(MAX_PIXELS) + " pixels a frame)");
    return f;
}

}  // namespace cli
