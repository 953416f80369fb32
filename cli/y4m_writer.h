// Writing a YUV4MPEG2 stream: the input's header line, then each frame
// behind a plain "FRAME" line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/y4m_format.h"

namespace cli {

class y4m_writer {
public:
    // Opens `path` ("-" for standard output) and writes the header. Throws
    // cli_error when it cannot be opened, output_closed when the reader of
    // a pipe has gone.
    y4m_writer(const std::string& path, const y4m_format& format);
    ~y4m_writer();
    y4m_writer(const y4m_writer&) = delete;
    y4m_writer& operator=(const y4m_writer&) = delete;

    // Writes one frame's samples (format.frame_bytes() of them).
    void write_frame(const uint8_t* samples);
    // Flushes and closes; reports what the system could not write.
    void finish();

private:
    void write(const void* data, size_t size);
    [[noreturn]] void failed();

    std::string name_;
    std::FILE* file_ = nullptr;
    bool owns_file_ = false;
    size_t frame_bytes_ = 0;
};

}  // namespace cli
