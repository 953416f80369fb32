// Reading a YUV4MPEG2 stream: the header once, then one frame at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/frame/frame_format.h"
#include "cli/input/frame_input.h"

namespace cli {

class y4m_reader final : public frame_input {
public:
    // Opens `path` ("-" for standard input) and reads the header. Throws
    // cli_error when the file cannot be opened or read or the header is bad.
    explicit y4m_reader(const std::string& path);
    // Reads from a stream that is already open (and stays the caller's to
    // close); `name` names it in messages.
    y4m_reader(std::FILE* file, const std::string& name);
    ~y4m_reader();

    const frame_format& format() const override { return format_; }
    // The header line as read, without its newline: the writer passes it on
    // (its tags in their order, comments and all).
    const std::string& header_line() const { return header_line_; }
    const std::string& problem() const override { return problem_; }
    // A regular file's frames, from its size, when every frame line is a
    // plain "FRAME" (0 for a pipe).
    int64_t total_frames() const override { return total_frames_; }

private:
    y4m_reader(std::FILE* file, std::string name, bool owns_file);
    // Reads one line of at most `limit` bytes, without its newline. Returns
    // false at the end of the stream; `line` then holds what there was.
    bool read_line(std::string& line, size_t limit);
    std::string read_failure() const;
    status read_next(uint8_t* samples) override;

    std::string name_;
    std::FILE* file_ = nullptr;
    bool owns_file_ = false;
    frame_format format_;
    std::string header_line_;
    int frames_read_ = 0;
    int64_t total_frames_ = 0;
    bool finished_ = false;
    std::string problem_;
};

}  // namespace cli
