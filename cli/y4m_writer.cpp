#include "cli/y4m_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/cli_error.h"

namespace cli {

namespace {
constexpr size_t STREAM_BUFFER = size_t(1) << 20;
constexpr char FRAME_LINE[] = "FRAME\n";
std::string output_name(const std::string& path) {
    return path == "-" ? "standard output" : "'" + path + "'";
}

std::FILE* open_output(const std::string& path) {
    if (path == "-") return stdout;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw cli_error("cannot write output " + output_name(path) + ": " + std::strerror(errno));
    return file;
}

}  // namespace

y4m_writer::y4m_writer(const std::string& path, const y4m_format& format)
    : y4m_writer(open_output(path), output_name(path), path != "-", format) {}

y4m_writer::y4m_writer(std::FILE* file, const std::string& name, const y4m_format& format)
    : y4m_writer(file, name, false, format) {}

y4m_writer::y4m_writer(std::FILE* file, std::string name, bool owns_file,
                       const y4m_format& format)
    : name_(std::move(name)), file_(file), owns_file_(owns_file),
      frame_bytes_(format.frame_bytes()) {
    std::setvbuf(file_, nullptr, _IOFBF, STREAM_BUFFER);
    const std::string header = format.header + "\n";
    try {
        write(header.data(), header.size());
    } catch (...) {
        // No destructor runs for a writer that was never made.
        if (owns_file_) std::fclose(file_);
        throw;
    }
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
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0;
    const int error = errno;
    const bool closed = owns_file_ ? std::fclose(file) == 0 : true;
    if (!flushed) {
        errno = error;
        failed();
    }
    if (!closed) failed();
}

}  // namespace cli
