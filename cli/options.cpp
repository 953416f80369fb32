/*
 * Turns the command line into a cli_options. Each argument starting with "--" is looked up in the
 * SLIDERS and CHECKS tables, then in a chain of named options. A value comes from the next
 * argument or from after '=', and is parsed as a whole number, a range or a name. Anything unknown
 * or malformed throws cli_error naming the option. After the loop a chosen preset fills every
 * slider and check box not given explicitly, the rules between the cut options are checked, and
 * the positional arguments become the input and output.
 */
#include "cli/options.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "cli/y4m_reader.h"

namespace cli {

namespace {

// The sliders, by the option that sets each.
struct slider_option {
    std::string_view name;
    // Index into cli_options::track. Index 4, the spatial window, has no row here: --spatial also
    // takes names and is handled on its own below.
    int track;
    // Inclusive bounds, passed to int_in_range.
    int min, max;
};
constexpr slider_option SLIDERS[] = {
    {"--neighbours", 0, 0, nr::MAX_NEIGHBOURS},
    {"--threshold", 1, 0, 100},
    {"--luma-percent", 2, 0, 100},
    {"--chroma-percent", 3, 0, 100},
    {"--degree", 5, 0, 100},
};

struct check_option {
    std::string_view name;
    // Index into cli_options::check; giving the option sets that entry to 1, so the command line
    // can only turn a check box on.
    int check;
};
constexpr check_option CHECKS[] = {
    {"--luma-only", 0},
    {"--keyframe-bound", 1},
    {"--extend-threshold", 2},
    {"--weighted", 3},
};

// The position of each name is the mode number spatial_mode returns, so "3x3" is mode 2.
constexpr std::string_view SPATIAL_NAMES[] = {"none", "vertical", "3x3", "5x5"};

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Parses the whole string as an integer: "12x", "", "+" and values beyond int all fail, so callers
// need no further checks on the form.
bool parse_int(std::string_view s, int& out) {
    if (s.empty()) return false;
    const char* first = s.data();
    // from_chars accepts a '-' but not a '+', so a leading plus is skipped here.
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
    // The parse must succeed and reach the end of the string; a trailing character, as in "12x",
    // leaves end short of it.
    return ec == std::errc() && end == s.data() + s.size() && first != end;
}

// Settings for those who just want the picture clean, from looking at real
// camera clips: each sets the sliders and check boxes it names and finds
// the cuts, and options given on the command line win over it.
struct preset_option {
    std::string_view name;
    // Indexed like cli_options::track, so entry 4 is the spatial mode number: 2 is the 3x3 window.
    int track[nr::TRACK_COUNT];  // neighbours, threshold, luma %, chroma %, spatial, degree
    int check[nr::CHECK_COUNT];  // luma only, keyframe bound, extend threshold, weighted
};
constexpr preset_option PRESETS[] = {
    {"light", {2, 40, 30, 30, 0, 50}, {0, 0, 0, 0}},
    {"medium", {3, 50, 30, 40, 2, 30}, {0, 0, 0, 1}},
    {"strong", {4, 60, 40, 50, 2, 60}, {0, 0, 0, 1}},
};

// Exact, case-sensitive match on the name. The result is a reference into PRESETS, which lives for
// the whole run, so parse_options may keep its address.
const preset_option& preset(std::string_view value) {
    for (const preset_option& p : PRESETS)
        if (value == p.name) return p;
    throw cli_error("--preset: " + quoted(value) + " is not a preset (light, medium or strong)");
}

// Both bounds are inclusive: with min 1 and max 1024, "1024" passes, "0" throws the out-of-range
// message, and "ten" throws the whole-number one.
int int_in_range(std::string_view option, std::string_view value, int min, int max) {
    int n = 0;
    if (!parse_int(value, n))
        throw cli_error(std::string(option) + ": " + quoted(value) + " is not a whole number");
    if (n < min || n > max)
        throw cli_error(std::string(option) + ": " + std::string(value) + " is out of range (" +
                        std::to_string(min) + " to " + std::to_string(max) + ")");
    return n;
}

// Names are tried before numbers. "3x3" could not be read as the number 3 anyway, because
// parse_int needs the whole string to be digits.
int spatial_mode(std::string_view value) {
    for (int m = 0; m < 4; ++m)
        if (value == SPATIAL_NAMES[m]) return m;
    int n = 0;
    if (parse_int(value, n) && n >= 0 && n <= 3) return n;
    throw cli_error("--spatial: " + quoted(value) +
                    " is not a spatial mode (0 to 3, or none, vertical, 3x3, 5x5)");
}

// Splits at the first colon: "10:20" gives frames 10 to 20 and "5:5" a single frame. "20:10" and
// "-1:3" throw, and so does "1:2:3", whose END "2:3" is not a number.
nr::frame_range selection(std::string_view value) {
    const size_t colon = value.find(':');
    nr::frame_range r;
    if (colon == std::string_view::npos || !parse_int(value.substr(0, colon), r.start) ||
        !parse_int(value.substr(colon + 1), r.end))
        throw cli_error("--select: " + quoted(value) + " is not START:END (two frame numbers)");
    if (r.start < 0 || r.end < r.start)
        throw cli_error("--select: " + quoted(value) +
                        " is not a range of frames (0 <= START <= END)");
    return r;
}

}  // namespace

cli_options parse_options(int argc, const char* const* argv) {
    cli_options o;
    std::vector<std::string> positional;
    bool options_done = false;
    // What was given explicitly, which a preset leaves alone.
    bool track_given[nr::TRACK_COUNT] = {};
    bool check_given[nr::CHECK_COUNT] = {};
    // Only the last --preset counts. It is applied after the loop, so its place among the other
    // options does not matter.
    const preset_option* chosen_preset = nullptr;
    bool sensitivity_given = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An argument is positional after "--", when it is a lone "-" (standard input or output),
        // or when it does not start with "--".
        if (options_done || arg == "-" || arg.substr(0, 2) != "--") {
            // A single-dash word such as "-x" is refused rather than taken as a path; "-" itself
            // passes because its size is 1.
            if (!options_done && arg.size() > 1 && arg[0] == '-')
                throw cli_error("unknown option " + quoted(arg) + " (see --help)");
            positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            // Everything after "--" is positional, so a file whose name starts with "-" can be
            // given.
            options_done = true;
            continue;
        }
        // "--name value" or "--name=value".
        const size_t equals = arg.find('=');
        // With no '=', equals is npos and name is the whole argument.
        const std::string_view name = arg.substr(0, equals);
        std::optional<std::string_view> inline_value;
        // "--threshold=" gives an empty inline value. That value is used instead of the next
        // argument, and it fails as a number.
        if (equals != std::string_view::npos) inline_value = arg.substr(equals + 1);
        // Consumes the next argument by advancing i, so the loop does not see it again.
        // "--threshold --weighted" therefore takes "--weighted" as the value and fails as not a
        // whole number.
        auto value = [&]() -> std::string_view {
            if (inline_value) return *inline_value;
            if (i + 1 >= argc) throw cli_error(std::string(name) + " needs a value");
            return argv[++i];
        };
        auto no_value = [&] {
            if (inline_value) throw cli_error(std::string(name) + " takes no value");
        };

        bool known = false;
        // The names in both tables are distinct, so at most one row matches; a repeated option
        // simply overwrites its earlier value.
        for (const slider_option& s : SLIDERS)
            if (name == s.name) {
                o.track[s.track] = int_in_range(name, value(), s.min, s.max);
                track_given[s.track] = true;
                known = true;
            }
        for (const check_option& c : CHECKS)
            if (name == c.name) {
                no_value();
                o.check[c.check] = 1;
                check_given[c.check] = true;
                known = true;
            }
        if (known) continue;

        if (name == "--spatial") {
            // Index 4 is the spatial window, the slider that SLIDERS leaves out.
            o.track[4] = spatial_mode(value());
            track_given[4] = true;
        } else if (name == "--preset") {
            chosen_preset = &preset(value());
        } else if (name == "--detect-cuts") {
            no_value();
            o.detect_cuts = true;
        } else if (name == "--cut-sensitivity") {
            o.cut_sensitivity = int_in_range(name, value(), 0, 100);
            sensitivity_given = true;
        } else if (name == "--cuts") {
            o.cuts_path = std::string(value());
        } else if (name == "--write-cuts") {
            o.write_cuts_path = std::string(value());
        } else if (name == "--keyframes") {
            o.keyframes_path = std::string(value());
        } else if (name == "--select") {
            o.select = selection(value());
        } else if (name == "--threads") {
            o.threads = int_in_range(name, value(), 1, MAX_THREADS);
        } else if (name == "--progress") {
            no_value();
            o.progress = progress_mode::always;
        } else if (name == "--quiet") {
            no_value();
            o.progress = progress_mode::never;
        } else if (name == "--preview") {
            // Reads argv[i + 1] and argv[i + 2] itself because it takes two values; i + 2 >= argc
            // means fewer than two remain.
            if (inline_value) throw cli_error("--preview takes two values: N FILE.png");
            if (i + 2 >= argc) throw cli_error("--preview needs a frame number and a PNG file");
            o.preview_frame = int_in_range(name, argv[++i], 0, MAX_FRAMES - 1);
            o.preview_path = argv[++i];
        } else if (name == "--help") {
            no_value();
            o.help = true;
        } else if (name == "--version") {
            no_value();
            o.version = true;
        } else {
            throw cli_error("unknown option " + quoted(name) + " (see --help)");
        }
    }
    // Help and version skip every later check, including the need for an INPUT and an OUTPUT.
    if (o.help || o.version) return o;

    if (chosen_preset != nullptr) {
        for (int t = 0; t < nr::TRACK_COUNT; ++t)
            if (!track_given[t]) o.track[t] = chosen_preset->track[t];
        for (int c = 0; c < nr::CHECK_COUNT; ++c)
            if (!check_given[c]) o.check[c] = chosen_preset->check[c];
        // Cuts given in a file stand instead of the preset's detection.
        if (!o.cuts_path) o.detect_cuts = true;
    }
    if (o.detect_cuts && o.cuts_path)
        throw cli_error("--cuts and --detect-cuts exclude each other (the cuts are either read "
                        "or found)");
    if (o.write_cuts_path && !o.detect_cuts)
        throw cli_error("--write-cuts writes the cuts found: it needs --detect-cuts");
    // preview_frame is an optional, so this tests whether --preview was given; frame 0 counts.
    if (o.write_cuts_path && o.preview_frame)
        throw cli_error("--write-cuts writes the cuts of a whole stream: not with --preview");
    // sensitivity_given is needed because cut_sensitivity always holds a value, its default when
    // the option is absent.
    if (sensitivity_given && !o.detect_cuts)
        throw cli_error("--cut-sensitivity needs --detect-cuts");

    // A preview reads one INPUT and writes its PNG instead of an OUTPUT.
    const size_t wanted = o.preview_frame ? 1 : 2;
    if (positional.size() < wanted)
        throw cli_error(o.preview_frame
                            ? "--preview needs an INPUT (a path, or - for standard input)"
                            : "needs an INPUT and an OUTPUT (a path, or -) (see --help)");
    if (positional.size() > wanted)
        throw cli_error("unexpected argument " + quoted(positional[wanted]) + " (see --help)");
    o.input = positional[0];
    if (!o.preview_frame) o.output = positional[1];
    return o;
}

// The defaults and ranges in this text are written in by hand, not read from SLIDERS, PRESETS or
// cli_options, so they change only here.
std::string usage_text() {
    return R"(usage: velmora [options] INPUT OUTPUT
       velmora [options] --preview N FILE.png INPUT

Removes noise from a YUV4MPEG2 stream: each pixel is averaged with the same
pixel of neighbouring frames, and optionally with its neighbours in space,
where their values are close to its own. INPUT and OUTPUT are paths, or -
for standard input and output.

Filter (the plug-in's controls):
  --neighbours N        frames taken on each side, 0-4 (2)
  --threshold T         base threshold, in steps of 5 of the 0-4096 scale, 0-100 (50)
  --luma-percent P      luma threshold in time, percent of the base, 0-100 (20)
  --chroma-percent P    colour threshold in time, percent of the base, 0-100 (20)
  --spatial M           spatial window: 0 none, 1 vertical, 2 3x3, 3 5x5,
                        or none, vertical, 3x3, 5x5 (none)
  --degree D            spatial strength for --weighted, 0-100 (50)
  --luma-only           filter luma only; colour leaves as it came
  --keyframe-bound      do not average across keyframes
  --extend-threshold    base threshold times 4
  --weighted            spatial windows weighted by --degree

Clip:
  --keyframes FILE      keyframes: the first integer on each line is a frame
                        number from 0; blank lines and lines starting with #
                        are skipped (x264 qpfiles work)
  --select S:E          the selected frames, S to E inclusive (the whole clip);
                        neighbours are taken only from within it

Shots (each filtered as a clip of its own: no frame is averaged across a cut):
  --detect-cuts         find the cuts between shots in the input
  --cut-sensitivity S   0-100 (50): higher finds fainter cuts (and risks false
                        ones), lower only the starkest
  --write-cuts FILE     write each cut found as a line "N I" (N: the new shot's
                        first frame, from 0), as it is found (an x264 qpfile)
  --cuts FILE           the cuts, in the --keyframes syntax, instead of finding them

Presets:
  --preset P            light, medium or strong: sets --neighbours, --threshold,
                        --luma-percent, --chroma-percent, --spatial, --degree,
                        --weighted (the values are in the README) and turns on
                        --detect-cuts; options given explicitly win

Run:
  --threads N           threads, 1-1024 (every core); the output is the same for any N
  --progress            show frames and speed on standard error
  --quiet               never show them (the default shows them on a terminal)
  --preview N FILE.png  write frame N before, after and their difference
                        (amplified 8 times) side by side, instead of a stream
  --help, --version
)";
}

}  // namespace cli
