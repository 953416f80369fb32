/*
 * Reads a YUV4MPEG2 stream from a file or standard input. The constructor reads and parses the
 * header line and, for a regular file, works out the frame count from its size; read_next then
 * reads each FRAME line and the frame's samples. Once the stream ends or a frame is damaged,
 * finished_ stays set and every later call returns the same status. The file is closed, on
 * destruction or when the constructor throws, only if the reader opened it.
 */
#include "cli/input/y4m_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "cli/common/cli_error.h"
#include "cli/input/y4m_header.h"

namespace cli {

namespace {

std::string input_name(const std::string& path) {
    return path == "-" ? "standard input" : in_quotes(path);
}

std::FILE* open_input(const std::string& path) {
    if (path == "-") return stdin;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw cli_error("cannot open input " + input_name(path) + ": " + std::strerror(errno));
    return file;
}

}  // namespace

// A path of "-" reads standard input, which the reader does not own and never closes.
y4m_reader::y4m_reader(const std::string& path)
    : y4m_reader(open_input(path), input_name(path), path != "-") {}

y4m_reader::y4m_reader(std::FILE* file, const std::string& name) : y4m_reader(file, name, false) {}

y4m_reader::y4m_reader(std::FILE* file, std::string name, bool owns_file)
    : name_(std::move(name)), file_(file), owns_file_(owns_file) {
    // setvbuf must come before any read of the stream, so it is the first call on it.
    std::setvbuf(file_, nullptr, _IOFBF, STREAM_BUFFER);

    std::string line;
    const bool whole = read_line(line, MAX_Y4M_LINE);
    if (std::ferror(file_)) {
        const std::string failure = read_failure();
        if (owns_file_) std::fclose(file_);
        throw cli_error(failure);
    }
    try {
        if (line.empty() && !whole) throw cli_error("input " + name_ + " is empty");
        // Cut anywhere in the header line, the signature included.
        const std::string_view signature = "YUV4MPEG2";
        // True when the line begins with the signature, or is a start of it cut off, such as
        // "YUV4".
        const bool signed_so_far =
            line.rfind(signature, 0) == 0 || signature.substr(0, line.size()) == line;
        // A line that reached the limit is not cut short but too long: it goes on to be parsed,
        // then fails below for having no end.
        if (!whole && line.size() < MAX_Y4M_LINE && signed_so_far)
            throw cli_error("input: the YUV4MPEG2 header is cut short");
        format_ = parse_y4m_header(line);
        header_line_ = line;
        if (!whole) throw cli_error("input: the YUV4MPEG2 header line has no end");
        // A file's size tells its frames (a pipe's does not).
        struct stat st {};
        const long header_end = std::ftell(file_);
        // Counts each FRAME line as the bare "FRAME\n": with 1,000,000 bytes after the header and
        // 100,000-byte frames, 1,000,000 / 100,006 gives 9.
        if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && header_end >= 0)
            total_frames_ = (int64_t(st.st_size) - header_end) /
                            int64_t(format_.frame_bytes() + sizeof "FRAME\n" - 1);
    } catch (...) {
        if (owns_file_) std::fclose(file_);
        throw;
    }
}

y4m_reader::~y4m_reader() {
    if (owns_file_) std::fclose(file_);
}

std::string y4m_reader::read_failure() const {
    return "cannot read input " + name_ + ": " + std::strerror(errno);
}

// True only when a newline ends the line (the newline is not kept); false at end of file or once
// `limit` bytes are read without one.
bool y4m_reader::read_line(std::string& line, size_t limit) {
    line.clear();
    while (line.size() < limit) {
        const int c = std::getc(file_);
        if (c == EOF) return false;
        if (c == '\n') return true;
        line += char(c);
    }
    return false;
}

y4m_reader::status y4m_reader::read_next(uint8_t* samples) {
    // An empty problem_ means the stream ended cleanly, so a clean end stays an end.
    if (finished_) return problem_.empty() ? status::end : status::damaged;
    const std::string frame = "frame " + std::to_string(frames_read_);
    auto damaged = [&](std::string problem) {
        finished_ = true;
        problem_ = std::move(problem);
        return status::damaged;
    };

    std::string line;
    const bool whole = read_line(line, MAX_Y4M_LINE);
    if (std::ferror(file_)) return damaged(read_failure() + " (at " + frame + ")");
    // End of file right between two frames is the clean end.
    if (!whole && line.empty()) {
        finished_ = true;
        return status::end;
    }
    if (!whole && !std::feof(file_))
        return damaged("input: " + frame + " has a FRAME line longer than " +
                       std::to_string(MAX_Y4M_LINE) + " bytes");
    // The line must be "FRAME" alone or followed by a space; its parameters are not read.
    if (line.rfind("FRAME", 0) != 0 || (line.size() > 5 && line[5] != ' ')) {
        // A start of "FRAME", such as "FRA", at end of file is a cut-short frame rather than a
        // wrong one.
        if (!whole && std::string_view("FRAME").substr(0, line.size()) == line)
            return damaged("input: " + frame + " is cut short (in its FRAME line)");
        return damaged("input: " + frame + " does not begin with a FRAME line");
    }
    if (!whole) return damaged("input: " + frame + " is cut short (in its FRAME line)");

    const size_t wanted = format_.frame_bytes();
    const size_t got = std::fread(samples, 1, wanted, file_);
    if (got < wanted) {
        if (std::ferror(file_)) return damaged(read_failure() + " (at " + frame + ")");
        return damaged("input: " + frame + " is cut short (" + std::to_string(got) + " of " +
                       std::to_string(wanted) + " bytes)");
    }
    // Stops before frames_read_ would overflow.
    if (frames_read_ == INT_MAX) return damaged("input: more frames than the tool can number");
    ++frames_read_;
    return status::frame;
}

}  // namespace cli
