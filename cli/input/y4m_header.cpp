#include <charconv>
#include <string>

#include "cli/common/cli_error.h"
#include "cli/input/y4m_header.h"

namespace cli {

namespace {

constexpr std::string_view SIGNATURE = "YUV4MPEG2";

// 8-bit 4:2:0 may name where its chroma sits. The tool reads them alike:
// chroma is replicated, so where it sits does not matter to the filter.
struct siting_name {
    std::string_view word;
    chroma_siting siting;
};
constexpr siting_name SITINGS_420[] = {
    {"jpeg", chroma_siting::centre},
    {"mpeg2", chroma_siting::left},
    {"paldv", chroma_siting::top_left},
};

// The layout a C tag names: one of the table's, or an 8-bit 4:2:0 with its
// siting; nullptr for any other.
const sample_layout* layout_of_tag(std::string_view tag) {
    for (const sample_layout& s : SAMPLE_LAYOUTS)
        if (s.y4m_tag == tag) return &s;
    const sample_layout* plain = find_layout(chroma_layout::c420, 8);
    if (tag.substr(0, plain->y4m_tag.size()) != plain->y4m_tag) return nullptr;
    for (const siting_name& s : SITINGS_420)
        if (tag.substr(plain->y4m_tag.size()) == s.word) return plain;
    return nullptr;
}

// A token of the header in a message: cleaned of what a terminal would
// obey, and cut short.
std::string shown(std::string_view token) { return quoted_text(token, 40); }

[[noreturn]] void malformed(std::string_view token) {
    throw cli_error("input: malformed tag " + shown(token) + " in the YUV4MPEG2 header");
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

// Reads one tag (its letter and value) into `f`.
void read_tag(std::string_view token, frame_format& f) {
    const std::string_view value = token.substr(1);
    switch (token.front()) {
    case 'W':
        if (!parse_count(value, f.width) || f.width == 0) malformed(token);
        break;
    case 'H':
        if (!parse_count(value, f.height) || f.height == 0) malformed(token);
        break;
    case 'F':
        if (!parse_ratio(value, f.rate_num, f.rate_den)) malformed(token);
        break;
    case 'A':
        if (!parse_ratio(value, f.aspect_num, f.aspect_den)) malformed(token);
        break;
    case 'I':
        if (value.size() != 1 || std::string_view("ptbm?").find(value[0]) == std::string_view::npos)
            malformed(token);
        // Mixed (m) and unknown (?) both leave the order unknown.
        f.fields = value[0] == 'p'   ? field_order::progressive
                   : value[0] == 't' ? field_order::top_first
                   : value[0] == 'b' ? field_order::bottom_first
                                     : field_order::unknown;
        break;
    case 'C': {
        const sample_layout* found = layout_of_tag(value);
        if (found == nullptr)
            throw cli_error("input: unsupported colour space " + shown(token) +
                            " (the tool reads 4:2:0, 4:2:2, 4:4:4 and mono at 8 to 16 bits)");
        f.layout = found->layout;
        f.depth = found->depth;
        break;
    }
    case 'X':  // comments and extensions: the range is read, the rest passed on
        if (value == "COLORRANGE=FULL") f.range = colour_range::full;
        if (value == "COLORRANGE=LIMITED") f.range = colour_range::limited;
        break;
    default: throw cli_error("input: unsupported tag " + shown(token) + " in the YUV4MPEG2 header");
    }
}

}  // namespace

frame_format parse_y4m_header(std::string_view line) {
    if (line.substr(0, SIGNATURE.size()) != SIGNATURE ||
        (line.size() > SIGNATURE.size() && line[SIGNATURE.size()] != ' '))
        throw cli_error("input: not a YUV4MPEG2 stream (it begins with " +
                        shown(line.substr(0, 16)) + ")");

    frame_format f;
    std::string seen;  // the tags read so far
    std::string_view rest = line.substr(SIGNATURE.size());
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (token.empty()) continue;  // doubled or trailing space
        // Which of two values would count is anyone's guess.
        if (token.front() != 'X') {
            if (seen.find(token.front()) != std::string::npos)
                throw cli_error("input: repeated tag " + shown(token) + " in the YUV4MPEG2 header");
            seen += token.front();
        }
        read_tag(token, f);
    }
    if (seen.find('W') == std::string::npos)
        throw cli_error("input: the YUV4MPEG2 header has no width (W tag)");
    if (seen.find('H') == std::string::npos)
        throw cli_error("input: the YUV4MPEG2 header has no height (H tag)");
    check_picture_size(f);
    return f;
}

std::string y4m_header_line(const frame_format& f) {
    std::string line(SIGNATURE);
    line += " W" + std::to_string(f.width) + " H" + std::to_string(f.height);
    if (f.rate_num > 0 && f.rate_den > 0)
        line += " F" + std::to_string(f.rate_num) + ":" + std::to_string(f.rate_den);
    line += f.fields == field_order::top_first      ? " It"
            : f.fields == field_order::bottom_first ? " Ib"
                                                    : " Ip";
    if (f.aspect_num > 0 && f.aspect_den > 0)
        line += " A" + std::to_string(f.aspect_num) + ":" + std::to_string(f.aspect_den);
    const sample_layout* s = find_layout(f.layout, f.depth);
    if (s == nullptr)
        throw cli_error("no YUV4MPEG2 colour space holds " + std::to_string(f.depth) +
                        "-bit samples");
    line += " C" + std::string(s->y4m_tag);
    // 8-bit 4:2:0 names its siting, centred when it is not known.
    if (f.layout == chroma_layout::c420 && f.depth == 8) {
        std::string_view word = SITINGS_420[0].word;
        for (const siting_name& n : SITINGS_420)
            if (n.siting == f.siting) word = n.word;
        line += word;
    }
    if (f.range == colour_range::full) line += " XCOLORRANGE=FULL";
    if (f.range == colour_range::limited) line += " XCOLORRANGE=LIMITED";
    return line;
}

}  // namespace cli
