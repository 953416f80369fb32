// velmora: the filter on YUV4MPEG2 streams and video files, frame for frame
// what the plug-in gives in the editor. The run has three modes: the noise
// estimate, a preview picture, and the clip filtered into a stream or a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/common/cli_error.h"
#include "cli/common/kernel_cap.h"
#include "cli/input/av_input.h"
#include "cli/input/y4m_reader.h"
#include "cli/options/options.h"
#include "cli/output/av_muxer.h"
#include "cli/output/cuts_file.h"
#include "cli/output/interruption.h"
#include "cli/output/output_file.h"
#include "cli/output/preview_image.h"
#include "cli/output/y4m_writer.h"
#include "cli/pipeline/pipeline.h"
#include "cli/presets/auto_along_clip.h"
#include "cli/presets/auto_choice.h"
#include "cli/presets/preset_table.h"
#include "cli/presets/risk_estimate.h"
#include "cli/presets/trial_region.h"
#include "cli/stream_or_file.h"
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

// What the progress report says of a video file output: kept by the run, as
// the last report is written once the file is finished and closed.
struct file_figures {
    int64_t reached_us = 0;  // the time reached in the clip: the last frame's end
    double quality = -1;     // the encoder's quantizer of its last packet (-1: not known)
};

// Frames to a video file, each with the timestamp and alpha plane its input
// frame had.
class file_sink final : public frame_sink {
public:
    file_sink(av_muxer& out, av_input* source, cuts_file* cuts, file_figures& figures)
        : out_(out), source_(source), cuts_(cuts), figures_(figures) {}
    void output_frame(int n, const uint8_t* samples) override {
        int64_t timestamp = n;
        const uint8_t* alpha = nullptr;
        if (source_ != nullptr) {
            source_->take_extras(extras_);
            timestamp = extras_.timestamp;
            if (!extras_.alpha.empty()) alpha = extras_.alpha.data();
        }
        out_.write_frame(samples, alpha, timestamp);
        figures_.reached_us = out_.end_microseconds(timestamp);
        figures_.quality = out_.quality();
    }
    void cut_found(int frame) override {
        if (cuts_ != nullptr) cuts_->add(frame);
    }

private:
    av_muxer& out_;
    av_input* source_;
    av_input::frame_extras extras_;
    cuts_file* cuts_;
    file_figures& figures_;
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
    s.motion = o.motion;
    if (o.cuts_path) s.cuts = keyframe_list::read(*o.cuts_path, "cuts file");
    s.threads = o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    return s;
}

// Nothing the tool writes may be a file it reads, nor two files it writes one.
void refuse_writing_over_inputs(const cli_options& o) {
    std::vector<named_file> written = {o.preview_frame ? named_file{o.preview_path, "preview"}
                                                       : named_file{o.output, "output"}};
    if (o.write_cuts_path) written.push_back({*o.write_cuts_path, "cuts file"});
    if (o.progress_file && *o.progress_file != "-")
        written.push_back({*o.progress_file, "progress file"});
    std::vector<named_file> read = {{o.input, "input"}};
    if (o.keyframes_path) read.push_back({*o.keyframes_path, "keyframes file"});
    if (o.cuts_path) read.push_back({*o.cuts_path, "cuts file"});
    refuse_overlapping_files(written, read);
}

std::string frames_held(int frames) {
    if (frames == 1) return "the first frame";
    return "the first " + std::to_string(frames) + " frames";
}

bool show_progress(const cli_options& o) {
    if (o.progress == progress_mode::when_terminal) return isatty(STDERR_FILENO) == 1;
    return o.progress == progress_mode::always;
}

// The input: a YUV4MPEG2 stream, or a video file read by FFmpeg's libraries.
struct opened_input {
    explicit opened_input(const cli_options& o) {
        if (reads_stream(o.input))
            stream.emplace(o.input);
        else
            video_file.emplace(o.input, o.video_stream, o.threads);
    }
    frame_input& reader() {
        if (stream) return *stream;
        return *video_file;
    }
    std::optional<y4m_reader> stream;
    std::optional<av_input> video_file;
};

// --estimate-noise: one "name value" line per figure, on standard output.
void print_noise(const noise_estimate& e) {
    static constexpr const char* NAMES[] = {"sigma_y", "sigma_cb", "sigma_cr"};
    for (int p = 0; p < e.planes; ++p) std::printf("%s %.2f\n", NAMES[p], e.sigma[size_t(p)]);
    std::printf("motion %.2f\nframes %d\n", e.motion, e.frames);
}

// The options --preset auto's choice stands for, in a form that can be given back.
std::string options_said(const cli_options& o, const auto_choice& c) {
    std::string options = options_for(c.chosen.first, c.chosen.second);
    if (o.detect_cuts) options += std::string(options.empty() ? "" : " ") + "--detect-cuts";
    if (c.motion) options += std::string(options.empty() ? "" : " ") + "--motion";
    return options;
}

// --preset auto's choice said on standard error; `from`, when it is made
// again along the clip, says where it applies from and why.
void say_choice(const cli_options& o, const auto_choice& c, const std::string& from) {
    std::fprintf(stderr, "velmora: %snoise %s: --preset auto is %s\n", from.c_str(),
                 c.summary.c_str(), options_said(o, c).c_str());
}

// --preset auto: the first choice, made now, and the schedule that makes it
// again along the clip.
void choose_automatically(cli_options& o, frame_input& reader, pipeline_settings& run,
                          std::optional<auto_along_clip>& along) {
    const auto say_again = [&o](int frame, auto_along_clip::reason why, int as_at,
                                const auto_choice& c) {
        std::string from =
            "from frame " + std::to_string(frame) +
            (why == auto_along_clip::reason::cut ? " (a cut" : " (the motion changes");
        if (as_at >= 0) {
            // Chosen before on like motion: no trial, no figures of one.
            std::fprintf(stderr, "velmora: %s, as at frame %d): --preset auto is %s\n",
                         from.c_str(), as_at, options_said(o, c).c_str());
            return;
        }
        say_choice(o, c, from + "), ");
    };
    along.emplace(reader, run, setting{o.track, o.check}, o.track_given, o.check_given, say_again);
    const auto_choice& c = along->first_choice();
    say_choice(o, c, "");
    o.track = c.chosen.first;
    o.check = c.chosen.second;
    o.motion = c.motion;
    run.filter = nr::derive_settings(o.track, o.check);
    run.motion = c.motion;
    run.schedule = &*along;
}

int estimate_noise(const cli_options& o) {
    if (o.encoder) check_encoder_exists(*o.encoder);
    opened_input in(o);
    print_noise(first_frames_noise(in.reader()));
    return 0;
}

// --preview: one frame filtered, before and after, in one picture.
int write_preview(const cli_options& o, frame_input& reader, const pipeline_settings& settings,
                  progress_meter& progress) {
    const int frame = *o.preview_frame;
    preview_sink sink(frame, reader.format().frame_bytes());
    const pipeline_result result = run_pipeline(reader, settings, sink, progress);
    progress.finish(result.frames_computed, false);
    if (result.stopped) {
        std::fprintf(stderr, "velmora: interrupted by %s: no preview was written\n",
                     signal_name(interruption()));
        return interruption();
    }
    if (sink.after.empty()) {
        if (!result.damage.empty()) throw cli_error(result.damage);
        throw cli_error("--preview: there is no frame " + std::to_string(frame) +
                        " (the clip's frames are 0 to " + std::to_string(result.frames_read - 1) +
                        ")");
    }
    output_file png(o.preview_path, "preview");
    write_png(png.stream(), png.name(),
              compose_preview(reader.format(), sink.before.data(), sink.after.data()));
    png.commit();
    return 0;
}

// --progress-file: standard error for "-"; a FIFO is opened without waiting
// for a program to read it (the run would hang there, deaf to SIGTERM):
// reports start once one does.
class progress_file {
public:
    explicit progress_file(const std::string& path) : path_(path) {
        if (path_ == "-") return;
        struct stat st {};
        fifo_ = stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        if (!try_open() && !fifo_)
            throw cli_error("cannot write progress file '" + path_ + "': " + std::strerror(errno));
    }
    ~progress_file() {
        if (file_ != nullptr) std::fclose(file_);
    }
    progress_file(const progress_file&) = delete;
    progress_file& operator=(const progress_file&) = delete;
    std::FILE* get() {
        if (path_ == "-") return stderr;
        if (file_ == nullptr && fifo_) try_open();
        return file_;
    }

private:
    bool try_open() {
        const int fd =
            open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        // Once open, a slow reader slows the reports, as a pipe does.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file_ = fdopen(fd, "w");
        if (file_ == nullptr) close(fd);
        return file_ != nullptr;
    }
    std::string path_;
    bool fifo_ = false;
    std::FILE* file_ = nullptr;
};

// Where the filtered clip goes besides its frames: the cuts found, and the
// progress report.
struct clip_outputs {
    output_file& out;
    cuts_file* cuts;
    progress_file* report;  // nullptr: none
    file_figures* figures;  // what the report says of a video file output
};

// The output's size so far, for the progress report (-1 on a pipe). Its
// size, not the place written last: a muxer's trailer goes back to patch
// the header.
std::function<int64_t()> bytes_written(const output_file& out) {
    return [&out]() -> int64_t {
        struct stat st {};
        if (std::fflush(out.stream()) != 0 || fstat(fileno(out.stream()), &st) != 0 ||
            !S_ISREG(st.st_mode))
            return -1;
        return st.st_size;
    };
}

// A damaged input, or a run stopped, before any frame was filtered: nothing
// replaces what the destinations held, so nothing is finished.
bool nothing_filtered(const pipeline_result& result) {
    return result.frames_computed == 0 && (result.stopped || !result.damage.empty());
}

pipeline_result filter_to_stream(opened_input& in, const pipeline_settings& settings,
                                 progress_meter& progress, const clip_outputs& to) {
    frame_input& reader = in.reader();
    y4m_writer writer(to.out.stream(), to.out.name(), reader.format(),
                      in.stream ? in.stream->header_line() : std::string());
    stream_sink sink(writer, to.cuts);
    if (to.report != nullptr)
        progress.report_to([report = to.report] { return report->get(); },
                           [rate = reader.format().frame_rate()](long long n) {
                               return rate > 0 ? int64_t(double(n) * 1e6 / rate) : 0;
                           },
                           bytes_written(to.out));
    const pipeline_result result = run_pipeline(reader, settings, sink, progress);
    if (!nothing_filtered(result)) writer.finish();
    return result;
}

pipeline_result filter_to_file(const cli_options& o, opened_input& in,
                               const pipeline_settings& settings, progress_meter& progress,
                               const clip_outputs& to) {
    const encoder_settings encoding{o.encoder, o.encoder_options, !o.no_audio, !o.no_subtitles,
                                    o.threads};
    av_input* source = in.video_file ? &*in.video_file : nullptr;
    std::optional<source_file> from;
    if (source != nullptr)
        from = source_file{source->container(), source->video_index(), source->has_alpha(),
                           [source](const std::string& why) {
                               // It keeps no more alpha planes than those already read.
                               source->keep_extras(false);
                               source->report_alpha_dropped(why);
                           },
                           source->start_us()};
    av_muxer file(to.out, o.output, encoding, in.reader().format(), from ? &*from : nullptr);
    if (source != nullptr)
        source->on_other_packet([&file](const AVPacket* p) { file.hold_packet_from_input(p); });
    file_sink sink(file, source, to.cuts, *to.figures);
    if (to.report != nullptr)
        progress.report_to([report = to.report] { return report->get(); },
                           [&f = *to.figures](long long) { return f.reached_us; },
                           bytes_written(to.out), [&f = *to.figures] { return f.quality; });
    const pipeline_result result = run_pipeline(in.reader(), settings, sink, progress);
    if (!nothing_filtered(result)) {
        file.finish(result.stopped);
        to.figures->quality = file.quality();
    }
    return result;
}

// The clip filtered into a stream or a video file.
int filter_clip(const cli_options& o, opened_input& in, const pipeline_settings& settings,
                progress_meter& progress, bool stream_output) {
    // The cuts file is started first, so that one that cannot be written
    // stops the run before any output is. Each cut is written as it is found.
    std::optional<cuts_file> cuts;
    if (o.write_cuts_path) cuts.emplace(*o.write_cuts_path);
    std::optional<progress_file> report;
    if (o.progress_file) report.emplace(*o.progress_file);
    output_file out(o.output, "output");
    file_figures figures;
    const clip_outputs to{out, cuts ? &*cuts : nullptr, report ? &*report : nullptr, &figures};
    const pipeline_result result = stream_output ? filter_to_stream(in, settings, progress, to)
                                                 : filter_to_file(o, in, settings, progress, to);
    progress.finish(result.frames_computed, !result.stopped && result.damage.empty());
    if (nothing_filtered(result)) {
        if (!result.stopped) throw cli_error(result.damage);
        std::fprintf(stderr,
                     "velmora: interrupted by %s before any frame was filtered: "
                     "nothing was written\n",
                     signal_name(interruption()));
        return interruption();
    }
    // Kept too when the input was damaged (every whole frame before the
    // damage) or the run was stopped (the frames filtered so far): both are
    // valid streams. The cuts file only with the output it belongs to.
    out.commit();
    if (cuts) cuts->commit();
    if (result.stopped) {
        std::fprintf(stderr, "velmora: interrupted by %s: the output (%s) holds %s\n",
                     signal_name(interruption()), out.name().c_str(),
                     frames_held(result.frames_computed).c_str());
        return interruption();
    }
    if (!result.damage.empty()) throw cli_error(result.damage);
    return 0;
}

// Returns the signal that interrupted the run, 0 when none did.
int run(cli_options o) {
    if (o.estimate_noise) return estimate_noise(o);
    refuse_writing_over_inputs(o);
    pipeline_settings settings = settings_from(o);
    settings.stop = &interruption();
    // The preview computes its frame alone (and auto chooses for no frame after it).
    if (o.preview_frame) settings.first_frame = settings.last_frame = *o.preview_frame;
    if (o.encoder) check_encoder_exists(*o.encoder);
    opened_input in(o);
    const bool stream_output = writes_stream(o.output);
    if (!stream_output && !o.preview_frame) check_output_container(o.output);
    // A video file's frames are written with their timestamps and alpha,
    // from the first one read (the frames read ahead for --preset auto too).
    if (in.video_file && !o.preview_frame) {
        if (!stream_output) in.video_file->keep_extras(true);
        if (stream_output && in.video_file->has_alpha())
            in.video_file->report_alpha_dropped("YUV4MPEG2 holds none");
    }
    std::optional<auto_along_clip> along;
    if (o.auto_preset) choose_automatically(o, in.reader(), settings, along);
    progress_meter progress(show_progress(o));
    progress.set_total(in.reader().total_frames());
    if (o.preview_frame) return write_preview(o, in.reader(), settings, progress);
    return filter_clip(o, in, settings, progress, stream_output);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away shows as a failed write, which ends the run
    // quietly; a file-size limit (ulimit -f) as one, reported like a full disk.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    catch_interruptions();
    quiet_libraries();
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
