/*
 * Builds a sorted set of frame numbers from text holding one number per line, and answers whether
 * a frame is in it. read loads the whole file into memory and hands it to parse. parse skips blank
 * lines and '#' lines, takes the leading number of each other line, and names the line of any bad
 * one. The constructor sorts the numbers and drops duplicates so that is_keyframe can
 * binary-search them.
 */
#include "cli/keyframe_list.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"

namespace cli {

keyframe_list::keyframe_list(std::vector<int> frames) : frames_(std::move(frames)) {
    // binary_search in is_keyframe needs this order; for example, {5, 2, 5} becomes {2, 5}.
    std::sort(frames_.begin(), frames_.end());
    frames_.erase(std::unique(frames_.begin(), frames_.end()), frames_.end());
}

bool keyframe_list::is_keyframe(int n) {
    return std::binary_search(frames_.begin(), frames_.end(), n);
}

keyframe_list keyframe_list::parse(std::string_view text, const std::string& name,
                                   const std::string& kind) {
    std::vector<int> frames;
    int line_number = 0;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // The last line may lack a newline: npos then empties the rest, which ends the loop.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        ++line_number;

        // Lines holding only spaces, tabs or CR, and those starting with '#', are skipped but
        // still counted for messages.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') continue;
        line = line.substr(first);
        auto fail = [&](const std::string& what) {
            return cli_error(kind + " " + name + " line " + std::to_string(line_number) + ": " +
                             what);
        };
        int frame = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), frame);
        const size_t used = size_t(end - line.data());
        if (ec == std::errc::result_out_of_range) throw fail("the frame number is too large");
        // The number must end the line or be followed by a space, tab or CR, so "12abc" fails
        // while "12 # note" passes.
        if (ec != std::errc() ||
            (used < line.size() && std::strchr(" \t\r", line[used]) == nullptr)) {
            // Only the first 30 characters are quoted in the message.
            const std::string_view shown = line.substr(0, std::min<size_t>(line.size(), 30));
            throw fail("'" + std::string(shown) + "' does not begin with a frame number");
        }
        if (frame < 0) throw fail("frame " + std::to_string(frame) + " is negative");
        frames.push_back(frame);
    }
    return keyframe_list(std::move(frames));
}

keyframe_list keyframe_list::read(const std::string& path, const std::string& kind) {
    const std::string name = "'" + path + "'";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw cli_error("cannot open " + kind + " " + name + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may change it.
    const int error = errno;
    std::fclose(file);
    if (failed) throw cli_error("cannot read " + kind + " " + name + ": " + std::strerror(error));
    return parse(text, name, kind);
}

}  // namespace cli
