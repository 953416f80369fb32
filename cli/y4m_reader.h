// Reading a YUV4MPEG2 stream: the header once, then one frame at a time.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "cli/y4m_format.h"
#include "nr/settings.h"

namespace cli {

// Frames a stream may have: frame numbers stay far enough from INT_MAX for
// the neighbourhood arithmetic (F + neighbours).
constexpr int MAX_FRAMES = INT_MAX - 2 * nr::MAX_NEIGHBOURS;

class y4m_reader {
public:
    // Opens `path` ("-" for standard input) and reads the header. Throws
    // cli_error when the file cannot be opened or read or the header is bad.
    explicit y4m_reader(const std::string& path);
    // Reads from a stream that is already open (and stays the caller's to
    // close); `name` names it in messages.
    y4m_reader(std::FILE* file, const std::string& name);
    ~y4m_reader();
    y4m_reader(const y4m_reader&) = delete;
    y4m_reader& operator=(const y4m_reader&) = delete;

    const y4m_format& format() const { return format_; }

    enum class status {
        frame,    // a whole frame was read
        end,      // the stream ended cleanly, between two frames
        damaged,  // a frame is cut short or malformed; problem() says how
    };
    // Reads the next frame's samples (format().frame_bytes() of them, planes
    // as stored) into `samples`. After `end` or `damaged` nothing more is read.
    status read_frame(uint8_t* samples);
    // Reads up to `count` frames ahead and keeps them (fewer where the stream
    // ends or is damaged first): read_frame hands them on first, then goes on
    // with the stream, and an end or damage met ahead shows after them. So
    // the first frames of a pipe can be looked at before filtering begins.
    const std::deque<std::vector<uint8_t>>& read_ahead(int count);
    // Frames read whole from the stream so far (those read ahead included).
    int frames_read() const { return frames_read_; }
    // The problem behind the last `damaged`, worded for the user.
    const std::string& problem() const { return problem_; }

private:
    y4m_reader(std::FILE* file, std::string name, bool owns_file);
    // Reads one line of at most `limit` bytes, without its newline. Returns
    // false at the end of the stream; `line` then holds what there was.
    bool read_line(std::string& line, size_t limit);
    std::string read_failure() const;
    status read_stream_frame(uint8_t* samples);

    std::string name_;
    std::FILE* file_ = nullptr;
    bool owns_file_ = false;
    y4m_format format_;
    int frames_read_ = 0;
    bool finished_ = false;
    std::string problem_;
    std::deque<std::vector<uint8_t>> ahead_;
};

}  // namespace cli
