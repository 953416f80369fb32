// velmora: the filter on YUV4MPEG2 streams, frame for frame what the plug-in
// gives in the editor.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_error.h"
#include "cli/cuts_file.h"
#include "cli/interruption.h"
#include "cli/kernel_cap.h"
#include "cli/noise_estimate.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/preset_table.h"
#include "cli/preview_image.h"
#include "cli/y4m_reader.h"
#include "cli/y4m_writer.h"
#include "velmora_version.h"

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

// Nothing the tool writes may be a file it reads, nor two files it writes one.
void refuse_writing_over_inputs(const cli_options& o) {
    struct named_file {
        const std::string* path;
        const char* role;
    };
    std::vector<named_file> written = {
        {o.preview_frame ? &o.preview_path : &o.output, o.preview_frame ? "preview" : "output"}};
    if (o.write_cuts_path) written.push_back({&*o.write_cuts_path, "cuts file"});
    std::vector<named_file> read = {{&o.input, "input"}};
    if (o.keyframes_path) read.push_back({&*o.keyframes_path, "keyframes file"});
    if (o.cuts_path) read.push_back({&*o.cuts_path, "cuts file"});
    for (const named_file& w : written)
        for (const named_file& r : read) refuse_same_file(*w.path, w.role, *r.path, r.role);
    if (written.size() == 2) refuse_same_path(*written[1].path, written[1].role,
                                              *written[0].path, written[0].role);
}

std::string frames_held(int frames) {
    if (frames == 0) return "no frames";
    if (frames == 1) return "the first frame";
    return "the first " + std::to_string(frames) + " frames";
}

bool show_progress(const cli_options& o) {
    if (o.progress == progress_mode::when_terminal) return isatty(STDERR_FILENO) == 1;
    return o.progress == progress_mode::always;
}

noise_estimate first_frames_noise(y4m_reader& reader) {
    std::vector<const uint8_t*> frames;
    for (const std::vector<uint8_t>& f : reader.read_ahead(NOISE_ESTIMATE_FRAMES))
        frames.push_back(f.data());
    return estimate_noise(frames, reader.format());
}

// "Y 4.93 Cb 2.10 Cr 2.05, motion 0.41"
std::string noise_figures(const noise_estimate& e) {
    static constexpr const char* PLANES[] = {"Y", "Cb", "Cr"};
    std::string text;
    char figure[64];
    for (int p = 0; p < e.planes; ++p) {
        std::snprintf(figure, sizeof figure, "%s%s %.2f", p == 0 ? "" : " ", PLANES[p],
                      e.sigma[size_t(p)]);
        text += figure;
    }
    std::snprintf(figure, sizeof figure, ", motion %.2f", e.motion);
    return text + figure;
}

// --estimate-noise: one "name value" line per figure, on standard output.
void print_noise(const noise_estimate& e) {
    static constexpr const char* NAMES[] = {"sigma_y", "sigma_cb", "sigma_cr"};
    for (int p = 0; p < e.planes; ++p) std::printf("%s %.2f\n", NAMES[p], e.sigma[size_t(p)]);
    std::printf("motion %.2f\nframes %d\n", e.motion, e.frames);
}

// --preset auto: the point for the first frames' noise, under the options
// given explicitly, said on standard error in a form that can be given back.
void choose_automatically(cli_options& o, y4m_reader& reader) {
    const noise_estimate e = first_frames_noise(reader);
    const preset_point& p = auto_point(e.sigma[0], e.motion);
    apply_preset(o, p.track, p.check);
    std::string chosen = options_for(o.track, o.check);
    if (o.detect_cuts) chosen += std::string(chosen.empty() ? "" : " ") + "--detect-cuts";
    std::fprintf(stderr, "velmora: noise %s (8-bit codes, %d frames): --preset auto is %s\n",
                 noise_figures(e).c_str(), e.frames, chosen.c_str());
}

// Returns the signal that interrupted the run, 0 when none did.
int run(cli_options o) {
    if (o.estimate_noise) {
        y4m_reader reader(o.input);
        print_noise(first_frames_noise(reader));
        return 0;
    }
    refuse_writing_over_inputs(o);
    pipeline_settings settings = settings_from(o);
    settings.stop = &interruption();
    y4m_reader reader(o.input);
    if (o.auto_preset) {
        choose_automatically(o, reader);
        settings.filter = nr::derive_settings(o.track, o.check);
    }
    progress_meter progress(show_progress(o));

    if (o.preview_frame) {
        const int frame = *o.preview_frame;
        settings.first_frame = settings.last_frame = frame;
        preview_sink sink(frame, reader.format().frame_bytes());
        const pipeline_result result = run_pipeline(reader, settings, sink, progress);
        progress.finish(result.frames_computed);
        if (result.stopped) {
            std::fprintf(stderr, "velmora: interrupted by %s: no preview was written\n",
                         signal_name(interruption()));
            return interruption();
        }
        if (sink.after.empty()) {
            if (!result.damage.empty()) throw cli_error(result.damage);
            throw cli_error("--preview: there is no frame " + std::to_string(frame) +
                            " (the clip's frames are 0 to " +
                            std::to_string(result.frames_read - 1) + ")");
        }
        output_file png(o.preview_path, "preview");
        write_png(png.stream(), png.name(),
                  compose_preview(reader.format(), sink.before.data(), sink.after.data()));
        png.commit();
        return 0;
    }

    // The cuts file is created first, so that one that cannot be written
    // stops the run before any output is. It is written as cuts are found,
    // so that an interrupted run keeps them.
    std::optional<cuts_file> cuts;
    if (o.write_cuts_path) cuts.emplace(*o.write_cuts_path);
    output_file out(o.output, "output");
    y4m_writer writer(out.stream(), out.name(), reader.format());
    stream_sink sink(writer, cuts ? &*cuts : nullptr);
    const pipeline_result result = run_pipeline(reader, settings, sink, progress);
    if (cuts) cuts->finish();
    writer.finish();
    // Kept too when the input was cut short (every whole frame before the cut)
    // or the run was stopped (the frames filtered so far): both are valid streams.
    out.commit();
    progress.finish(result.frames_computed);
    if (result.stopped) {
        std::fprintf(stderr, "velmora: interrupted by %s: the output (%s) holds %s\n",
                     signal_name(interruption()), out.name().c_str(),
                     frames_held(result.frames_computed).c_str());
        return interruption();
    }
    if (!result.damage.empty()) throw cli_error(result.damage);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away shows as a failed write, which ends the run quietly.
    std::signal(SIGPIPE, SIG_IGN);
    catch_interruptions();
    try {
        cap_kernels_from_environment();
        const cli_options o = parse_options(argc, argv);
        if (o.help) {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
        if (o.version) {
            std::printf("velmora %s\n", VELMORA_VERSION);
            return 0;
        }
        const int signal = run(o);
        if (signal != 0) end_as_interrupted(signal);
        return 0;
    } catch (const output_closed&) {
        // Often the same Ctrl-C ended the reader too: the shell still sees it.
        if (interruption() != 0) end_as_interrupted(interruption());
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
