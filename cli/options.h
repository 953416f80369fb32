// The command line: the filter's controls, the clip's selection and
// keyframes, and how the run is carried out.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "cli/cut_detector.h"
#include "nr/neighbourhood.h"
#include "nr/settings.h"

namespace cli {

constexpr int MAX_THREADS = 1024;

enum class progress_mode { when_terminal, always, never };

struct cli_options {
    // The plug-in's sliders and check boxes, in the editor's order, with the
    // editor's defaults.
    std::array<int, nr::TRACK_COUNT> track = nr::INITIAL_TRACK;
    std::array<int, nr::CHECK_COUNT> check = nr::INITIAL_CHECK;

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

// What --help prints.
std::string usage_text();

}  // namespace cli
