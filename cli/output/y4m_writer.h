// Writing a YUV4MPEG2 stream: a header line, then each frame behind a plain
// "FRAME" line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/frame/frame_format.h"

namespace cli {

class y4m_writer {
public:
    // Writes the header for frames of `format` to a stream that is already
    // open (and stays the caller's to close); `name` names it in messages.
    // `source_header`, the header line of a YUV4MPEG2 input, is written as it
    // came when it says what `format` says, so that a stream's own tags pass
    // on. Throws cli_error when the system cannot write, output_closed when
    // the reader of a pipe has gone (as every call below does).
    y4m_writer(std::FILE* file, std::string name, const frame_format& format,
               std::string_view source_header = {});
    y4m_writer(const y4m_writer&) = delete;
    y4m_writer& operator=(const y4m_writer&) = delete;

    // Writes one frame's samples (format.frame_bytes() of them).
    void write_frame(const uint8_t* samples);
    // Flushes what is buffered.
    void finish();

private:
    void write(const void* data, size_t size);
    [[noreturn]] void failed();

    std::string name_;
    std::FILE* file_ = nullptr;
    size_t frame_bytes_ = 0;
};

}  // namespace cli
