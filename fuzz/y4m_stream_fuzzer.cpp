// The command-line tool's whole path on hostile input, in memory: the first
// line of the fuzzer's bytes is the command line (options only), the rest is
// the YUV4MPEG2 stream on standard input. The stream is read, filtered and
// written as the tool does; whatever the bytes, nothing may crash or touch
// memory it does not own, and whenever a header was accepted the output must
// be a valid stream holding exactly the whole frames read before any damage,
// with the input's header. With the threshold at 0 no neighbour is accepted,
// so 8-bit frames (every byte a valid code) must come out exactly as they
// went in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common/cli_error.h"
#include "cli/input/y4m_reader.h"
#include "cli/options/options.h"
#include "cli/output/y4m_writer.h"
#include "cli/pipeline/pipeline.h"

namespace {

using namespace cli;

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "y4m stream: expectation failed at line %d: %s\n", line, what);
    std::abort();
}
#define STREAM_EXPECT(cond)                 \
    do {                                    \
        if (!(cond)) fail(#cond, __LINE__); \
    } while (0)

// Pictures above this many pixels are only parsed, not filtered: a few bytes
// of header would otherwise make every run allocate hundreds of megabytes.
constexpr int64_t LARGEST_FILTERED = int64_t(1) << 18;
constexpr size_t LONGEST_COMMAND_LINE = 256;
constexpr int MOST_THREADS = 3;

// A stream of bytes as a C stream; null when there are none.
struct memory_input {
    explicit memory_input(std::string_view bytes) {
        file = bytes.empty() ? std::fopen("/dev/null", "rb")
                             : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    }
    ~memory_input() {
        if (file != nullptr) std::fclose(file);
    }
    std::FILE* file = nullptr;
};

// Everything written, collected in memory.
struct memory_output {
    memory_output() { file = open_memstream(&data, &size); }
    ~memory_output() {
        if (file != nullptr) std::fclose(file);
        std::free(data);
    }
    std::string_view contents() {
        std::fflush(file);
        return {data, size};
    }
    std::FILE* file = nullptr;
    char* data = nullptr;
    size_t size = 0;
};

class stream_sink final : public frame_sink {
public:
    stream_sink(y4m_writer& writer, size_t frame_bytes) : writer_(writer), bytes_(frame_bytes) {}
    void input_frame(int, const uint8_t* samples) override {
        inputs.emplace_back(samples, samples + bytes_);
    }
    void output_frame(int, const uint8_t* samples) override { writer_.write_frame(samples); }
    std::vector<std::vector<uint8_t>> inputs;

private:
    y4m_writer& writer_;
    size_t bytes_;
};

// The whole frames of `stream` after its header, found without the tool's
// reader: each a "FRAME" line (maybe with tags) and `frame_bytes` samples.
// `clean` tells whether the stream ends right after the last of them.
std::vector<std::string_view> whole_frames(std::string_view stream, size_t at, size_t frame_bytes,
                                           bool& clean) {
    std::vector<std::string_view> frames;
    for (;;) {
        clean = at == stream.size();
        const size_t newline = stream.find('\n', at);
        if (newline == std::string_view::npos) break;
        const std::string_view line = stream.substr(at, newline - at);
        if (line.substr(0, 5) != "FRAME" || (line.size() > 5 && line[5] != ' ')) break;
        if (stream.size() - (newline + 1) < frame_bytes) break;
        frames.push_back(stream.substr(newline + 1, frame_bytes));
        at = newline + 1 + frame_bytes;
    }
    return frames;
}

// The options of the first line, as the tool's own parser reads them; false
// when they are refused or name files (keyframes, cuts, preview) or help.
bool read_command_line(std::string_view line, cli_options& out) {
    std::vector<std::string> words{"velmora"};
    size_t start = 0;
    while (start <= line.size()) {
        size_t space = line.find(' ', start);
        if (space == std::string_view::npos) space = line.size();
        if (space > start) words.emplace_back(line.substr(start, space - start));
        start = space + 1;
    }
    words.emplace_back("-");
    words.emplace_back("-");
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    try {
        out = parse_options(int(argv.size()), argv.data());
    } catch (const cli_error&) {
        return false;
    }
    return !out.help && !out.version && !out.preview_frame && !out.keyframes_path &&
           !out.cuts_path && !out.write_cuts_path;
}

void filter_stream(const cli_options& o, std::string_view stream) {
    memory_input input(stream);
    STREAM_EXPECT(input.file != nullptr);
    std::string header_line;
    try {
        y4m_reader reader(input.file, "standard input");
        const frame_format& f = reader.format();
        header_line = reader.header_line();
        STREAM_EXPECT(stream.substr(0, header_line.size() + 1) == header_line + "\n");
        if (int64_t(f.width) * int64_t(f.height) > LARGEST_FILTERED) return;

        pipeline_settings s;
        s.filter = nr::derive_settings(o.track, o.check);
        s.select = o.select;
        s.detect_cuts = o.detect_cuts;
        s.cut_sensitivity = o.cut_sensitivity;
        s.threads = o.threads < 1 ? 1 : (o.threads > MOST_THREADS ? MOST_THREADS : o.threads);

        memory_output output;
        STREAM_EXPECT(output.file != nullptr);
        y4m_writer writer(output.file, "standard output", f, reader.header_line());
        stream_sink sink(writer, f.frame_bytes());
        progress_meter progress(false);
        pipeline_result result;
        try {
            result = run_pipeline(reader, s, sink, progress);
        } catch (const cli_error&) {
            // A selection past the clip: refused once the clip's end is known.
            STREAM_EXPECT(o.select.has_value());
            return;
        }
        writer.finish();

        // Every whole frame of the input is read, and comes out in a valid stream.
        bool clean = false;
        const std::vector<std::string_view> frames =
            whole_frames(stream, header_line.size() + 1, f.frame_bytes(), clean);
        STREAM_EXPECT(sink.inputs.size() == frames.size());
        for (size_t n = 0; n < frames.size(); ++n)
            STREAM_EXPECT(std::string_view(reinterpret_cast<const char*>(sink.inputs[n].data()),
                                           sink.inputs[n].size()) == frames[n]);
        STREAM_EXPECT(result.frames_read == int(frames.size()));
        STREAM_EXPECT(result.frames_computed == result.frames_read);
        STREAM_EXPECT(result.damage.empty() == clean);
        const std::string_view out = output.contents();
        const size_t frame_bytes = f.frame_bytes();
        STREAM_EXPECT(out.size() ==
                      header_line.size() + 1 + sink.inputs.size() * (6 + frame_bytes));
        STREAM_EXPECT(out.substr(0, header_line.size() + 1) == header_line + "\n");
        const bool unchanged = o.track[nr::slider::threshold] == 0 && f.depth == 8;
        size_t at = header_line.size() + 1;
        for (const std::vector<uint8_t>& in : sink.inputs) {
            STREAM_EXPECT(out.substr(at, 6) == "FRAME\n");
            at += 6;
            if (unchanged) STREAM_EXPECT(std::memcmp(out.data() + at, in.data(), frame_bytes) == 0);
            at += frame_bytes;
        }
    } catch (const cli_error& e) {
        // A refused header or a failed read: the tool says so and stops.
        STREAM_EXPECT(std::strlen(e.what()) > 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos || newline > LONGEST_COMMAND_LINE) return 0;
    cli_options options;
    if (!read_command_line(bytes.substr(0, newline), options)) return 0;
    filter_stream(options, bytes.substr(newline + 1));
    return 0;
}
