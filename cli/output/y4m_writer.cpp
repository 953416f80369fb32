/*
 * Writes a YUV4MPEG2 stream through a buffered stdio stream: the constructor emits the header,
 * write_frame adds each frame behind its FRAME line, and finish flushes. Every short write or
 * failed flush goes through failed.
 */
#include "cli/output/y4m_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/common/cli_error.h"
#include "cli/input/y4m_header.h"

namespace cli {

namespace {
constexpr char FRAME_LINE[] = "FRAME\n";
}  // namespace

y4m_writer::y4m_writer(std::FILE* file, std::string name, const frame_format& format,
                       std::string_view source_header)
    : name_(std::move(name)), file_(file), frame_bytes_(format.frame_bytes()) {
    // This comes before the first write, as setvbuf requires.
    std::setvbuf(file_, nullptr, _IOFBF, STREAM_BUFFER);
    // The input's own header is reused only when it parses to the same format; otherwise a header
    // is built from format.
    const bool as_read = !source_header.empty() && parse_y4m_header(source_header) == format;
    const std::string header =
        (as_read ? std::string(source_header) : y4m_header_line(format)) + "\n";
    write(header.data(), header.size());
}

void y4m_writer::failed() {
    const int error = errno;
    // A pipe whose reader has gone becomes output_closed rather than an error message.
    if (error == EPIPE) throw output_closed();
    throw cli_error("cannot write output " + name_ + ": " + std::strerror(error));
}

void y4m_writer::write(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) failed();
}

void y4m_writer::write_frame(const uint8_t* samples) {
    // sizeof counts the terminating NUL, so minus one writes just the six characters.
    write(FRAME_LINE, sizeof FRAME_LINE - 1);
    write(samples, frame_bytes_);
}

void y4m_writer::finish() {
    if (std::fflush(file_) != 0) failed();
}

}  // namespace cli
