// The command line: the filter's controls, the clip's selection and
// keyframes, and how the run is carried out.
//
// The tool's own options are declared once, in TOOL_OPTIONS below, as the
// filter's controls are in nr/controls.h. The parser (options.cpp), --help
// (help.cpp), the bash completion (packaging/option_table.cpp) and the manual
// page's test all read the two tables; adding an option is a row here and its
// case in options.cpp's `store`.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common/frame_limit.h"
#include "cli/cuts/cut_detector.h"
#include "nr/neighbourhood.h"
#include "nr/settings.h"

namespace cli {

constexpr int MAX_THREADS = 1024;
// Stream numbers in a file: libavformat's are ints, any file has far fewer.
constexpr int MAX_STREAM_INDEX = 65535;

// The parts of --help and of the manual page's OPTIONS, in their order.
enum class option_section : int { filter, clip, shots, presets, files, run };

struct section_heading {
    option_section section;
    std::string_view help_title;    // --help's heading, before its colon
    std::string_view manual_title;  // the manual page's .SS heading
};

constexpr section_heading SECTIONS[] = {
    {option_section::filter, "Filter (the plug-in's controls)",
     "The filter (the plug-in's controls)"},
    {option_section::clip, "Clip", "The clip"},
    {option_section::shots,
     "Shots (each filtered as a clip of its own: no frame is averaged across a cut)", "Scene cuts"},
    {option_section::presets, "Presets", "Presets"},
    {option_section::files, "Video files (not YUV4MPEG2)", "Video files"},
    {option_section::run, "Run", "The run"},
};

// What an option's value is: how the parser reads it and what completion
// offers for it.
enum class value_kind {
    none,           // a switch: no value
    number,         // a whole number, minimum to maximum
    file,           // a path
    text,           // a value of the option's own syntax (--select's S:E)
    choice,         // one of the names option_values() gives
    frame_and_png,  // two values: a frame number (minimum to maximum), a PNG file
};

// Which option a row is, for parse_options to store its value.
enum class option_id {
    preset,
    keyframes,
    select,
    detect_cuts,
    cut_sensitivity,
    write_cuts,
    cuts,
    threads,
    progress,
    quiet,
    progress_file,
    video_stream,
    encoder,
    encoder_options,
    no_audio,
    no_subtitles,
    preview,
    help,
    version,
    estimate_noise,
    motion,
};

struct tool_option {
    option_id id;
    std::string_view name;
    std::string_view argument;  // how --help and the manual page write the value
    value_kind kind;
    int minimum, maximum;  // the range of a number
    // What is taken when the option is not given: default_text, or where
    // that is empty the number `initial`.
    int initial;
    std::string_view default_text;
    // What --help says: {range} stands for "minimum-maximum", {default} for
    // default_text. An explicit \n breaks the line where --help does; with
    // `wrapped` the text is broken at spaces to fit 80 columns instead. Rows
    // without help are listed together on one line ("--help, --version").
    std::string_view help;
    option_section section;
    bool wrapped = false;
};

// The tool's own options, in --help's order. The --preset row's {presets}
// and {moved} stand for the presets' names and the options they set.
constexpr tool_option TOOL_OPTIONS[] = {
    {option_id::motion, "--motion", "", value_kind::none, 0, 0, 0, "",
     "the tool's own, not the plug-in's: move each neighbour\nonto the frame by the motion "
     "found between them\nbefore averaging (hand-held and panning footage)",
     option_section::filter},
    {option_id::keyframes, "--keyframes", "FILE", value_kind::file, 0, 0, 0, "",
     "keyframes: the first integer on each line is a frame\nnumber from 0; blank lines and "
     "lines starting with #\nare skipped (x264 qpfiles work)",
     option_section::clip},
    {option_id::select, "--select", "S:E", value_kind::text, 0, 0, 0, "the whole clip",
     "the selected frames, S to E inclusive ({default});\nneighbours are taken only from "
     "within it",
     option_section::clip},
    {option_id::detect_cuts, "--detect-cuts", "", value_kind::none, 0, 0, 0, "",
     "find the cuts between shots in the input", option_section::shots},
    {option_id::cut_sensitivity, "--cut-sensitivity", "S", value_kind::number, 0, 100,
     DEFAULT_CUT_SENSITIVITY, "",
     "{range} ({default}): higher finds fainter cuts (and risks false\nones), lower only the "
     "starkest",
     option_section::shots},
    {option_id::write_cuts, "--write-cuts", "FILE", value_kind::file, 0, 0, 0, "",
     "write each cut found as a line \"N I\" (N: the new shot's\nfirst frame, from 0), as it "
     "is found (an x264 qpfile)",
     option_section::shots},
    {option_id::cuts, "--cuts", "FILE", value_kind::file, 0, 0, 0, "",
     "the cuts, in the --keyframes syntax, instead of\nfinding them", option_section::shots},
    {option_id::preset, "--preset", "P", value_kind::choice, 0, 0, 0, "",
     "{presets}: sets {moved} (the values are in the README) and turns on --detect-cuts; "
     "options given explicitly win. {levels} auto estimates the noise of the first frames, "
     "tries its candidates for that noise on them, keeps the one with the least estimated "
     "error and says on standard error what it chose",
     option_section::presets, true},
    {option_id::estimate_noise, "--estimate-noise", "", value_kind::none, 0, 0, 0, "",
     "print the noise (sigma per plane, 8-bit codes) and\nmotion of INPUT's first frames; "
     "filters nothing",
     option_section::presets},
    {option_id::video_stream, "--video-stream", "N", value_kind::number, 0, MAX_STREAM_INDEX, 0,
     "the best video stream", "the input's stream N to filter ({default})", option_section::files},
    {option_id::encoder, "--encoder", "NAME", value_kind::text, 0, 0, 0,
     "libx264 at CRF 16, preset medium; libvpx-vp9 for .webm; ffv1 where neither fits",
     "libavcodec's encoder NAME ({default})", option_section::files, true},
    {option_id::encoder_options, "--encoder-options", "O", value_kind::text, 0, 0, 0, "",
     "the encoder's options, \"key=value:key=value\"", option_section::files},
    {option_id::no_audio, "--no-audio", "", value_kind::none, 0, 0, 0, "",
     "leave the audio streams out", option_section::files},
    {option_id::no_subtitles, "--no-subtitles", "", value_kind::none, 0, 0, 0, "",
     "leave the subtitle streams out", option_section::files},
    {option_id::threads, "--threads", "N", value_kind::number, 1, MAX_THREADS, 0, "every core",
     "threads of the filter, the decoder and the encoder,\n{range} ({default}); the filtered "
     "frames are the\nsame for any N",
     option_section::run},
    {option_id::progress, "--progress", "", value_kind::none, 0, 0, 0, "",
     "show frames and speed on standard error", option_section::run},
    {option_id::quiet, "--quiet", "", value_kind::none, 0, 0, 0, "",
     "never show them (the default shows them on a terminal)", option_section::run},
    {option_id::progress_file, "--progress-file", "FILE", value_kind::file, 0, 0, 0, "",
     "write the progress as ffmpeg's -progress does\n(key=value blocks) to FILE, or - for "
     "standard error",
     option_section::run},
    {option_id::preview, "--preview", "N FILE.png", value_kind::frame_and_png, 0, MAX_FRAMES - 1, 0,
     "",
     "write frame N before, after and their difference\n(amplified 8 times) side by side, "
     "instead of a stream",
     option_section::run},
    {option_id::help, "--help", "", value_kind::none, 0, 0, 0, "", "", option_section::run},
    {option_id::version, "--version", "", value_kind::none, 0, 0, 0, "", "", option_section::run},
};

// Every option the tool takes, the filter's controls' (from nr/controls.h)
// and its own, in --help's order: what completion and the manual page's test
// read.
struct option_entry {
    std::string_view name;
    std::string_view argument;
    value_kind kind;
    int minimum, maximum;
    bool range_shown;          // --help states the range
    std::string default_text;  // empty: none stated
    option_section section;
    std::vector<std::string_view> values;  // what a choice takes by name
};
std::vector<option_entry> every_option();

enum class progress_mode { when_terminal, always, never };

struct cli_options {
    // The plug-in's sliders and check boxes, in the editor's order, with the
    // editor's defaults.
    std::array<int, nr::TRACK_COUNT> track = nr::INITIAL_TRACK;
    std::array<int, nr::CHECK_COUNT> check = nr::INITIAL_CHECK;

    // What was given explicitly, which a preset leaves alone.
    std::array<bool, nr::TRACK_COUNT> track_given{};
    std::array<bool, nr::CHECK_COUNT> check_given{};
    bool motion = false;  // neighbours moved onto the frame before the average
    // --preset auto: the settings are chosen once the first frames are read.
    bool auto_preset = false;
    // --estimate-noise INPUT: the estimate is printed, nothing filtered.
    bool estimate_noise = false;

    std::optional<std::string> keyframes_path;
    // Shots: found in the stream (with how readily), or read from a file;
    // and where the cuts found are written.
    bool detect_cuts = false;
    int cut_sensitivity = DEFAULT_CUT_SENSITIVITY;
    std::optional<std::string> cuts_path;
    std::optional<std::string> write_cuts_path;
    std::optional<nr::frame_range> select;  // inclusive; none: the whole clip
    int threads = 0;                        // 0: every core
    progress_mode progress = progress_mode::when_terminal;
    std::optional<std::string> progress_file;  // ffmpeg's -progress blocks; "-": standard error

    // Video files (not YUV4MPEG2): the stream filtered, the encoder, and
    // which of the other streams are copied.
    std::optional<int> video_stream;  // none: the best one
    std::optional<std::string> encoder;
    std::string encoder_options;  // "key=value:key=value"
    bool no_audio = false;
    bool no_subtitles = false;

    bool help = false;
    bool version = false;
    std::optional<int> preview_frame;  // --preview N FILE.png INPUT
    std::string preview_path;

    std::string input;   // a path, or "-" for standard input
    std::string output;  // a path, or "-" for standard output (not with --preview)
};

// Reads argv[1..argc-1]. Throws cli_error naming the option that is unknown,
// lacks its value or has one out of range, or the paths that are missing.
cli_options parse_options(int argc, const char* const* argv);

// Sets the controls not given explicitly to `track` and `check` (a preset's).
void apply_preset(cli_options& o, const std::array<int, nr::TRACK_COUNT>& track,
                  const std::array<int, nr::CHECK_COUNT>& check);

// What --help prints (help.cpp): every line within 80 columns.
std::string usage_text();

}  // namespace cli
