/*
 * Turns a text list of frame numbers into a sorted vector without repeats. parse splits a string
 * on newlines, and read pulls a file byte by byte; both feed each line to list_parser, which skips
 * blanks and # lines and keeps the leading number. Every error throws cli_error naming the kind,
 * the file name and the line number.
 */
#include "cli/cuts/keyframe_list.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli/common/cli_error.h"

namespace cli {

namespace {

// Reads one line at a time, each at most MAX_LINE_BYTES, so that a file that
// is not a list (a device, a binary) is refused before it fills the memory.
class list_parser {
public:
    // Holds references, so name and kind must outlive the parser; both callers keep them in scope
    // for its whole life.
    list_parser(const std::string& name, const std::string& kind) : name_(name), kind_(kind) {}

    void take(std::string_view line) {
        // Counted before any check, so blank and comment lines count too and messages give the
        // file's own line numbers from 1.
        ++line_number_;
        if (line.size() > keyframe_list::MAX_LINE_BYTES)
            throw fail("longer than " + std::to_string(keyframe_list::MAX_LINE_BYTES) + " bytes");
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') return;
        line = line.substr(first);
        int frame = 0;
        // from_chars takes a leading minus but no plus sign, so "-3" reaches the negative check
        // while "+3" is refused.
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), frame);
        const size_t used = size_t(end - line.data());
        if (ec == std::errc::result_out_of_range) throw fail("the frame number is too large");
        // What follows the number is ignored once a blank separates it.
        const bool separated =
            used == line.size() || std::string_view(" \t\r").find(line[used]) != line.npos;
        // "12a" fails because 'a' follows the digits directly; "12 I" passes as an x264 qpfile
        // line does.
        if (ec != std::errc() || !separated)
            throw fail(quoted_text(line, 30) + " does not begin with a frame number");
        if (frame < 0) throw fail("frame " + std::to_string(frame) + " is negative");
        frames.push_back(frame);
    }

    std::vector<int> frames;

private:
    cli_error fail(const std::string& what) const {
        return cli_error(kind_ + " " + name_ + " line " + std::to_string(line_number_) + ": " +
                         what);
    }

    const std::string& name_;
    const std::string& kind_;
    int line_number_ = 0;
};

}  // namespace

keyframe_list::keyframe_list(std::vector<int> frames) : frames_(std::move(frames)) {
    // Sorting and then dropping repeats gives is_keyframe the sorted order its binary search
    // needs.
    std::sort(frames_.begin(), frames_.end());
    frames_.erase(std::unique(frames_.begin(), frames_.end()), frames_.end());
}

bool keyframe_list::is_keyframe(int n) {
    return std::binary_search(frames_.begin(), frames_.end(), n);
}

keyframe_list keyframe_list::parse(std::string_view text, const std::string& name,
                                   const std::string& kind) {
    list_parser parser(name, kind);
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        parser.take(text.substr(0, newline));
        // A last line without a newline is still taken, and a final newline adds no empty line.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    }
    return keyframe_list(std::move(parser.frames));
}

keyframe_list keyframe_list::read(const std::string& path, const std::string& kind) {
    const std::string name = in_quotes(path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw cli_error("cannot open " + kind + " " + name + ": " + std::strerror(errno));
    list_parser parser(name, kind);
    std::string line;
    try {
        for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
            if (c != '\n') {
                // One byte past the bound is enough to refuse the line.
                if (line.size() <= MAX_LINE_BYTES) line += char(c);
                if (line.size() > MAX_LINE_BYTES) parser.take(line);
                continue;
            }
            parser.take(line);
            line.clear();
        }
        // The last line may lack a newline.
        if (!line.empty()) parser.take(line);
    } catch (...) {
        // Closes the file before passing on the parser's error.
        std::fclose(file);
        throw;
    }
    const bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may change it.
    const int error = errno;
    std::fclose(file);
    if (failed) throw cli_error("cannot read " + kind + " " + name + ": " + std::strerror(error));
    return keyframe_list(std::move(parser.frames));
}

}  // namespace cli
