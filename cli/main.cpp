// velmora: the filter on YUV4MPEG2 streams, frame for frame what the plug-in
// gives in the editor.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "cli/cli_error.h"
#include "cli/cuts_file.h"
#include "cli/options.h"
#include "cli/pipeline.h"
#include "cli/preview_image.h"
#include "cli/y4m_reader.h"
#include "cli/y4m_writer.h"

namespace {

using namespace cli;

constexpr int EXIT_PROBLEM = 2;

class stream_sink final : public frame_sink {
public:
    stream_sink(y4m_writer& writer, cuts_file* cuts) : writer_(writer), cuts_(cuts) {}
    void output_frame(int, const uint8_t* samples) override { writer_.write_frame(samples); }
    void cut_found(int frame) override {
        if (cuts_ != nullptr) cuts_->add(frame);
    }

private:
    y4m_writer& writer_;
    cuts_file* cuts_;
};

// Keeps one frame as it came in and as it went out.
class preview_sink final : public frame_sink {
public:
    preview_sink(int frame, size_t frame_bytes) : frame_(frame), bytes_(frame_bytes) {}
    void input_frame(int n, const uint8_t* samples) override {
        if (n == frame_) before.assign(samples, samples + bytes_);
    }
    void output_frame(int n, const uint8_t* samples) override {
        if (n == frame_) after.assign(samples, samples + bytes_);
    }
    std::vector<uint8_t> before, after;

private:
    int frame_;
    size_t bytes_;
};

pipeline_settings settings_from(const cli_options& o) {
    pipeline_settings s;
    s.filter = nr::derive_settings(o.track, o.check);
    s.select = o.select;
    if (o.keyframes_path) s.keyframes = keyframe_list::read(*o.keyframes_path);
    s.detect_cuts = o.detect_cuts;
    s.cut_sensitivity = o.cut_sensitivity;
    if (o.cuts_path) s.cuts = keyframe_list::read(*o.cuts_path, "cuts file");
    s.threads = o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    return s;
}

bool show_progress(const cli_options& o) {
    if (o.progress == progress_mode::when_terminal) return isatty(STDERR_FILENO) == 1;
    return o.progress == progress_mode::always;
}

int run(const cli_options& o) {
    pipeline_settings settings = settings_from(o);
    y4m_reader reader(o.input);
    progress_meter progress(show_progress(o));

    if (o.preview_frame) {
        const int frame = *o.preview_frame;
        settings.first_frame = settings.last_frame = frame;
        preview_sink sink(frame, reader.format().frame_bytes());
        const pipeline_result result = run_pipeline(reader, settings, sink, progress);
        progress.finish(result.frames_computed);
        if (sink.after.empty()) {
            if (!result.damage.empty()) throw cli_error(result.damage);
            throw cli_error("--preview: there is no frame " + std::to_string(frame) +
                            " (the clip's frames are 0 to " +
                            std::to_string(result.frames_read - 1) + ")");
        }
        write_png(o.preview_path,
                  compose_preview(reader.format(), sink.before.data(), sink.after.data()));
        return 0;
    }

    // The cuts file is created first, so that one that cannot be written
    // stops the run before any output is.
    std::optional<cuts_file> cuts;
    if (o.write_cuts_path) cuts.emplace(*o.write_cuts_path);
    y4m_writer writer(o.output, reader.format());
    stream_sink sink(writer, cuts ? &*cuts : nullptr);
    const pipeline_result result = run_pipeline(reader, settings, sink, progress);
    if (cuts) cuts->finish();
    writer.finish();
    progress.finish(result.frames_computed);
    if (!result.damage.empty()) throw cli_error(result.damage);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away shows as a failed write, which ends the run quietly.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const cli_options o = parse_options(argc, argv);
        if (o.help) {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
        if (o.version) {
            std::printf("velmora %s\n", VERSION);
            return 0;
        }
        return run(o);
    } catch (const output_closed&) {
        return 0;
    } catch (const cli_error& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "velmora: %s\n", e.what());
        return EXIT_PROBLEM;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "velmora: not enough memory\n");
        return EXIT_PROBLEM;
    }
}
