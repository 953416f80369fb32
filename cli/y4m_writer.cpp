/*
 * Writes a YUV4MPEG2 stream to a file or standard output through a 1 MiB stdio buffer: the
 * constructor opens the target and writes the header line, write_frame adds a FRAME line and a
 * fixed frame_bytes of samples, and finish flushes and closes. Every failed write goes through
 * failed(), which turns a broken pipe into output_closed and anything else into cli_error.
 */
#include "cli/y4m_writer.h"

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"

namespace cli {

namespace {
constexpr size_t STREAM_BUFFER = size_t(1) << 20;
constexpr char FRAME_LINE[] = "FRAME\n";
}  // namespace

y4m_writer::y4m_writer(const std::string& path, const y4m_format& format)
    : name_(path == "-" ? "standard output" : "'" + path + "'"),
      frame_bytes_(format.frame_bytes()) {
    if (path == "-") {
        file_ = stdout;
    } else {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            throw cli_error("cannot write output " + name_ + ": " + std::strerror(errno));
        owns_file_ = true;
    }
    // setvbuf must come before any output on the stream, so it precedes the header write.
    std::setvbuf(file_, nullptr, _IOFBF, STREAM_BUFFER);
    const std::string header = format.header + "\n";
    write(header.data(), header.size());
}

y4m_writer::~y4m_writer() {
    if (file_ != nullptr && owns_file_) std::fclose(file_);
}

void y4m_writer::failed() {
    const int error = errno;
    if (error == EPIPE) throw output_closed();
    throw cli_error("cannot write output " + name_ + ": " + std::strerror(error));
}

void y4m_writer::write(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) failed();
}

void y4m_writer::write_frame(const uint8_t* samples) {
    write(FRAME_LINE, sizeof FRAME_LINE - 1);
    write(samples, frame_bytes_);
}

void y4m_writer::finish() {
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    // Cleared first, so a second finish, or the destructor after a throw here, does not close the
    // file again.
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0;
    // errno is saved before fclose can change it, so a flush failure is reported with its own
    // cause.
    const int error = errno;
    const bool closed = owns_file_ ? std::fclose(file) == 0 : true;
    if (!flushed) {
        errno = error;
        failed();
    }
    if (!closed) failed();
}

}  // namespace cli
