/*
 * Parses the command line from tables. The filter's sliders and check boxes come from nr::SLIDERS
 * and nr::CHECK_BOXES. Every other option comes from TOOL_OPTIONS, where its kind says how its
 * value is read and its id says which field of cli_options it sets. After the loop, --help and
 * --version return at once and --estimate-noise takes just one input. Otherwise a preset is laid
 * under the options given explicitly (or auto is flagged), the cut options are checked against
 * each other, and the positional arguments are placed. The same tables also produce the --help
 * text, with placeholders filled and long lines wrapped, and the list every_option returns.
 */
#include "cli/options/options.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/common/cli_error.h"
#include "cli/presets/preset_table.h"

namespace cli {

namespace {

// Parses the whole string as an integer, with an optional leading '+' that from_chars alone would
// refuse. A trailing character ("12x"), an empty string or a value beyond int fails.
bool parse_int(std::string_view s, int& out) {
    if (s.empty()) return false;
    const char* first = s.data();
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && first != end;
}

// "a, b or c".
template <typename Names>
std::string either(const Names& names, std::string_view last_joint) {
    std::string text;
    const size_t n = std::size(names);
    for (size_t i = 0; i < n; ++i)
        text += std::string(i == 0 ? "" : i + 1 == n ? last_joint : ", ") + std::string(names[i]);
    return text;
}

// The name --preset takes for the settings chosen from the noise.
constexpr std::string_view AUTO_PRESET = "auto";

// Rows of PRESET_POINTS with an empty name are not offered by name, and "auto" always comes last;
// the message preset throws lists them in this order.
std::vector<std::string_view> preset_name_list() {
    std::vector<std::string_view> names;
    for (const preset_point& p : PRESET_POINTS)
        if (!p.name.empty()) names.push_back(p.name);
    names.push_back(AUTO_PRESET);
    return names;
}

std::string preset_names() { return either(preset_name_list(), " or "); }

// "light, medium and strong are for noise of sigma 2, 5 and 10 (8-bit codes);"
std::string preset_levels() {
    std::vector<std::string> names, levels;
    for (const preset_point& p : PRESET_POINTS)
        if (!p.name.empty()) {
            names.emplace_back(p.name);
            char level[16];
            // "%g" drops trailing zeros, so a sigma of 5.0 prints as "5" and 2.5 as "2.5". Names
            // and levels are pushed together, so the nth level belongs to the nth name.
            std::snprintf(level, sizeof level, "%g", p.sigma);
            levels.emplace_back(level);
        }
    return either(names, " and ") + " are for noise of sigma " + either(levels, " and ") +
           " (8-bit codes);";
}

// The named row, or nullptr for auto.
const preset_point* preset(std::string_view value) {
    // The empty-name test stops "--preset=" from picking an unnamed row.
    for (const preset_point& p : PRESET_POINTS)
        if (!p.name.empty() && value == p.name) return &p;
    // Auto gives nullptr, the same as no preset at all, so the caller keeps preset_given to tell
    // the two apart.
    if (value == AUTO_PRESET) return nullptr;
    throw cli_error("--preset: " + in_quotes(value) + " is not a preset (" + preset_names() + ")");
}

// Both bounds are inclusive. A value that is not a number and one out of range get different
// messages; the second echoes the value without quotes.
int int_in_range(std::string_view option, std::string_view value, int min, int max) {
    int n = 0;
    if (!parse_int(value, n))
        throw cli_error(std::string(option) + ": " + in_quotes(value) + " is not a whole number");
    if (n < min || n > max)
        throw cli_error(std::string(option) + ": " + std::string(value) + " is out of range (" +
                        std::to_string(min) + " to " + std::to_string(max) + ")");
    return n;
}

// A slider's value, as a number in its range or, where it has them, a name.
int slider_value(const nr::slider_control& c, std::string_view value) {
    // Sliders without names take only numbers in their range.
    if (c.value_names == nullptr) return int_in_range(c.option, value, c.minimum, c.maximum);
    // value_names must hold one name per value from minimum to maximum, and names[i] stands for
    // minimum + i. With minimum 0 and the names none, vertical, 3x3, 5x5, the value "3x3" gives 0
    // + 2 = 2.
    const std::span<const std::string_view> names(c.value_names, size_t(c.maximum - c.minimum + 1));
    for (size_t i = 0; i < names.size(); ++i)
        if (value == names[i]) return c.minimum + int(i);
    int n = 0;
    // A named slider still accepts a number, within the same bounds.
    if (parse_int(value, n) && n >= c.minimum && n <= c.maximum) return n;
    throw cli_error(std::string(c.option) + ": " + in_quotes(value) + " is not a " +
                    std::string(c.help) + " (" + std::to_string(c.minimum) + " to " +
                    std::to_string(c.maximum) + ", or " + either(names, ", ") + ")");
}

nr::frame_range selection(std::string_view value) {
    // Splits at the first colon: "10:20" gives frames 10 to 20 and "5:5" one frame. "20:10" and
    // "-1:3" throw, and so does "1:2:3", whose END "2:3" is not a number.
    const size_t colon = value.find(':');
    nr::frame_range r;
    if (colon == std::string_view::npos || !parse_int(value.substr(0, colon), r.start) ||
        !parse_int(value.substr(colon + 1), r.end))
        throw cli_error("--select: " + in_quotes(value) + " is not START:END (two frame numbers)");
    if (r.start < 0 || r.end < r.start)
        throw cli_error("--select: " + in_quotes(value) +
                        " is not a range of frames (0 <= START <= END)");
    return r;
}

// The row of the tool's own option called `name`, or none.
const tool_option* tool_option_named(std::string_view name) {
    // Linear search; the first row whose name matches wins.
    for (const tool_option& t : TOOL_OPTIONS)
        if (name == t.name) return &t;
    return nullptr;
}

}  // namespace

cli_options parse_options(int argc, const char* const* argv) {
    cli_options o;
    std::vector<std::string> positional;
    bool options_done = false;
    // Stays nullptr both when no preset was given and for auto, so preset_given is what says a
    // preset was chosen.
    const preset_point* chosen_preset = nullptr;
    bool preset_given = false;
    bool sensitivity_given = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An argument is positional after "--", when it is a lone "-" (standard input or output),
        // and when it does not start with "--". A single-dash word such as "-x" still throws, so a
        // mistyped option is not taken for a path.
        if (options_done || arg == "-" || arg.substr(0, 2) != "--") {
            if (!options_done && arg.size() > 1 && arg[0] == '-')
                throw cli_error("unknown option " + in_quotes(arg) + " (see --help)");
            positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // "--name value" or "--name=value".
        const size_t equals = arg.find('=');
        // Without '=', equals is npos and the name is the whole argument.
        const std::string_view name = arg.substr(0, equals);
        std::optional<std::string_view> inline_value;
        if (equals != std::string_view::npos) inline_value = arg.substr(equals + 1);
        // Consumes the next argument by advancing i, so the loop skips it. "--threads --quiet"
        // takes "--quiet" as the value and fails as a number. An empty inline value, as in
        // "--threads=", is used as it is and fails the same way.
        auto value = [&]() -> std::string_view {
            if (inline_value) return *inline_value;
            if (i + 1 >= argc) throw cli_error(std::string(name) + " needs a value");
            return argv[++i];
        };
        auto no_value = [&] {
            if (inline_value) throw cli_error(std::string(name) + " takes no value");
        };

        bool known = false;
        // The given flags are kept in cli_options rather than locally because apply_preset reads
        // them there. A repeated option overwrites its earlier value.
        for (const nr::slider_control& c : nr::SLIDERS)
            if (name == c.option) {
                o.track[c.position] = slider_value(c, value());
                o.track_given[c.position] = true;
                known = true;
            }
        for (const nr::check_control& c : nr::CHECK_BOXES)
            if (name == c.option) {
                no_value();
                o.check[c.position] = 1;
                o.check_given[c.position] = true;
                known = true;
            }
        if (known) continue;

        const tool_option* t = tool_option_named(name);
        // Any argument starting with "--" that is neither a control nor a row of TOOL_OPTIONS ends
        // the parse here.
        if (t == nullptr) throw cli_error("unknown option " + in_quotes(name) + " (see --help)");
        // The value, read as the table says.
        std::string_view text;
        int number = 0;
        // The first switch reads the value by kind and the second stores it by id. Choice and text
        // values are not checked here: --preset's name is checked by preset and --select's range
        // by selection.
        switch (t->kind) {
        case value_kind::none: no_value(); break;
        case value_kind::number:
            number = int_in_range(name, value(), t->minimum, t->maximum);
            break;
        case value_kind::file:
        case value_kind::text:
        // No range check; only the argument is taken.
        case value_kind::choice: text = value(); break;
        case value_kind::frame_and_png:
            // Two separate arguments follow, so "--preview=N" is refused and argv[i + 1] and
            // argv[i + 2] are consumed directly.
            if (inline_value)
                throw cli_error(std::string(name) +
                                " takes two values: " + std::string(t->argument));
            if (i + 2 >= argc)
                throw cli_error(std::string(name) + " needs a frame number and a PNG file");
            number = int_in_range(name, argv[++i], t->minimum, t->maximum);
            text = argv[++i];
            break;
        }
        switch (t->id) {
        case option_id::preset:
            // A later --preset replaces an earlier one. "auto" after "light" leaves chosen_preset
            // null with preset_given set, so auto is used.
            chosen_preset = preset(text);
            preset_given = true;
            break;
        case option_id::estimate_noise: o.estimate_noise = true; break;
        case option_id::keyframes: o.keyframes_path = std::string(text); break;
        case option_id::select: o.select = selection(text); break;
        case option_id::detect_cuts: o.detect_cuts = true; break;
        case option_id::cut_sensitivity:
            o.cut_sensitivity = number;
            sensitivity_given = true;
            break;
        case option_id::write_cuts: o.write_cuts_path = std::string(text); break;
        case option_id::cuts: o.cuts_path = std::string(text); break;
        case option_id::threads: o.threads = number; break;
        // --progress and --quiet share one field: the last one given wins.
        case option_id::progress: o.progress = progress_mode::always; break;
        case option_id::quiet: o.progress = progress_mode::never; break;
        case option_id::progress_file: o.progress_file = std::string(text); break;
        case option_id::video_stream: o.video_stream = number; break;
        case option_id::encoder: o.encoder = std::string(text); break;
        case option_id::encoder_options: o.encoder_options = std::string(text); break;
        case option_id::no_audio: o.no_audio = true; break;
        case option_id::no_subtitles: o.no_subtitles = true; break;
        case option_id::preview:
            o.preview_frame = number;
            o.preview_path = std::string(text);
            break;
        case option_id::help: o.help = true; break;
        case option_id::version: o.version = true; break;
        }
    }
    if (o.help || o.version) return o;

    // Handled before the preset and cut checks, so those options, if given, are parsed but have no
    // effect and raise no conflict.
    if (o.estimate_noise) {
        // Only the input is read: nothing else applies.
        if (positional.size() != 1)
            throw cli_error("--estimate-noise takes one INPUT (a path, or -) and nothing else");
        o.input = positional[0];
        return o;
    }
    // Applied after the loop, so explicit options keep their values whatever their place relative
    // to --preset.
    if (preset_given) {
        if (chosen_preset != nullptr)
            apply_preset(o, chosen_preset->track, chosen_preset->check);
        else
            o.auto_preset = true;
        // Cuts given in a file stand instead of the preset's detection.
        if (!o.cuts_path) o.detect_cuts = true;
    }
    // A preset turns detection on only when there is no --cuts file, so this throws only when
    // --detect-cuts and --cuts were both given explicitly.
    if (o.detect_cuts && o.cuts_path)
        throw cli_error(
            "--cuts and --detect-cuts exclude each other (the cuts are either read "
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

    // A preview reads one INPUT and writes its PNG instead of an OUTPUT. When there are too many
    // positionals, the first extra one is the one reported.
    const size_t wanted = o.preview_frame ? 1 : 2;
    if (positional.size() < wanted)
        throw cli_error(o.preview_frame
                            ? "--preview needs an INPUT (a path, or - for standard input)"
                            : "needs an INPUT and an OUTPUT (a path, or -) (see --help)");
    if (positional.size() > wanted)
        throw cli_error("unexpected argument " + in_quotes(positional[wanted]) + " (see --help)");
    o.input = positional[0];
    if (!o.preview_frame) o.output = positional[1];
    return o;
}

namespace {

constexpr size_t HELP_INDENT = 24;  // where the descriptions of options start
constexpr size_t HELP_WIDTH = 80;

// One option's entry in --help: its name and value, then `text`, each of
// its lines indented to the descriptions' column.
std::string help_entry(std::string_view option, std::string_view text) {
    std::string entry = "  " + std::string(option);
    // Pads to column 24 after the two-space lead and the option, and min(size, 23) keeps at least
    // one space. "  --threads N" (13 characters) gets 11 spaces, while a 30-character option gets
    // one, so its text starts past the column.
    entry += std::string(HELP_INDENT - std::min(entry.size(), HELP_INDENT - 1), ' ');
    for (const char c : text)
        entry += c == '\n' ? "\n" + std::string(HELP_INDENT, ' ') : std::string(1, c);
    return entry + "\n";
}

// `text` broken into lines at spaces, so that with the descriptions' indent
// none is wider than the terminal's 80 columns (a longer word stays whole).
std::string wrapped(std::string_view text) {
    std::string lines;
    // Starts at 24 because the first line follows the option's padding.
    size_t column = HELP_INDENT;
    for (bool first = true; !text.empty(); first = false) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? "" : text.substr(space + 1);
        if (!first) {
            // Greedy: a word stays on the line if it and its space fit in 80 columns. At column 75
            // a 5-letter word would reach 81, so it starts a new line, after which the column is
            // 24 + 5 = 29. The first word is never moved, and a word wider than the line stays
            // whole.
            const bool breaks = column + 1 + word.size() > HELP_WIDTH;
            lines += breaks ? '\n' : ' ';
            column = breaks ? HELP_INDENT : column + 1;
        }
        lines += word;
        column += word.size();
    }
    return lines;
}

// The entries of the plug-in's controls, from their table.
std::string control_help() {
    std::string help;
    for (const nr::slider_control& c : nr::SLIDERS) {
        const std::string option = std::string(c.option) + " " + std::string(c.value_name);
        // Numeric sliders get a single line: "help, minimum-maximum (initial)".
        if (c.value_names == nullptr) {
            help += help_entry(option, std::string(c.help) + ", " + std::to_string(c.minimum) +
                                           "-" + std::to_string(c.maximum) + " (" +
                                           std::to_string(c.initial) + ")");
            continue;
        }
        // "window: 0 none, 1 vertical, ...,\nor none, vertical, ... (none)"
        const std::span<const std::string_view> names(c.value_names,
                                                      size_t(c.maximum - c.minimum + 1));
        std::vector<std::string> numbered;
        for (size_t i = 0; i < names.size(); ++i)
            numbered.push_back(std::to_string(c.minimum + int(i)) + " " + std::string(names[i]));
        // Named sliders get two lines, and help_entry indents the second, which starts with "or".
        // The default is shown by name, picked by initial - minimum.
        help += help_entry(option, std::string(c.help) + ": " + either(numbered, ", ") + ",\nor " +
                                       either(names, ", ") + " (" +
                                       std::string(names[size_t(c.initial - c.minimum)]) + ")");
    }
    // Check boxes take no value, so their entry is the help alone.
    for (const nr::check_control& c : nr::CHECK_BOXES) help += help_entry(c.option, c.help);
    return help;
}

// The options of every control some preset or point of auto moves from the
// editor's default.
std::string preset_moved() {
    std::string moved;
    auto mention = [&](std::string_view option) {
        moved += std::string(moved.empty() ? "" : ", ") + std::string(option);
    };
    // Mentions each control once if any preset row, named or not, differs from its initial value.
    // The break stops a second mention, and the order is that of the tables.
    for (const nr::slider_control& c : nr::SLIDERS)
        for (const preset_point& p : PRESET_POINTS)
            if (p.track[c.position] != c.initial) {
                mention(c.option);
                break;
            }
    for (const nr::check_control& c : nr::CHECK_BOXES)
        for (const preset_point& p : PRESET_POINTS)
            if (p.check[c.position] != c.initial) {
                mention(c.option);
                break;
            }
    return moved;
}

std::string default_of(const tool_option& t) {
    // A table's default text wins over its numeric initial value.
    return t.default_text.empty() ? std::to_string(t.initial) : std::string(t.default_text);
}

// `help` with each {key} replaced by its text.
std::string filled(std::string_view help, const tool_option& t) {
    // Every value is built on each call; {levels} and {moved} are empty except for --preset.
    const std::pair<std::string_view, std::string> fields[] = {
        {"{range}", std::to_string(t.minimum) + "-" + std::to_string(t.maximum)},
        {"{default}", default_of(t)},
        {"{presets}", preset_names()},
        {"{levels}", t.id == option_id::preset ? preset_levels() : ""},
        {"{moved}", t.id == option_id::preset ? preset_moved() : ""},
    };
    std::string text;
    // Scans left to right, trying the keys in order at each position. A replacement is not scanned
    // again, and a brace that starts no key is copied as it is.
    while (!help.empty()) {
        bool replaced = false;
        for (const auto& [key, value] : fields)
            if (help.starts_with(key)) {
                text += value;
                help.remove_prefix(key.size());
                replaced = true;
                break;
            }
        if (!replaced) {
            text += help.front();
            help.remove_prefix(1);
        }
    }
    return text;
}

// The entries of the tool's own options in `section`; those without help
// share one line.
std::string tool_help(option_section section) {
    std::string help, together;
    for (const tool_option& t : TOOL_OPTIONS) {
        if (t.section != section) continue;
        // Options without help are gathered, comma-separated, into one line indented by two
        // spaces, placed after the section's entries.
        if (t.help.empty()) {
            together += std::string(together.empty() ? "  " : ", ") + std::string(t.name);
            continue;
        }
        const std::string option =
            std::string(t.name) + (t.argument.empty() ? "" : " " + std::string(t.argument));
        const std::string text = filled(t.help, t);
        // Only rows flagged wrapped are broken at spaces; the others keep the line breaks written
        // in their help.
        help += help_entry(option, t.wrapped ? wrapped(text) : text);
    }
    return help + (together.empty() ? "" : together + "\n");
}

}  // namespace

void apply_preset(cli_options& o, const std::array<int, nr::TRACK_COUNT>& track,
                  const std::array<int, nr::CHECK_COUNT>& check) {
    // under_given is handed the current values, the given flags and the preset's arrays, and its
    // pair of results replaces track and check together.
    std::tie(o.track, o.check) =
        under_given({o.track, o.check}, o.track_given, o.check_given, track, check);
}

std::vector<option_entry> every_option() {
    std::vector<option_entry> options;
    for (const nr::slider_control& c : nr::SLIDERS) {
        // Sliders are numbers, shown with their range and with their initial value as default,
        // unless they have names.
        option_entry e{c.option,  c.value_name, value_kind::number,        c.minimum,
                       c.maximum, true,         std::to_string(c.initial), option_section::filter,
                       {}};
        if (c.value_names != nullptr) {
            // Named sliders become choices: the names are the values, the range is hidden, and the
            // default is the name of the initial value.
            e.kind = value_kind::choice;
            e.range_shown = false;
            e.values.assign(c.value_names, c.value_names + (c.maximum - c.minimum + 1));
            e.default_text = std::string(e.values[size_t(c.initial - c.minimum)]);
        }
        options.push_back(std::move(e));
    }
    for (const nr::check_control& c : nr::CHECK_BOXES)
        options.push_back(
            {c.option, "", value_kind::none, 0, 0, false, "", option_section::filter, {}});
    // In --help's order: section by section, as SECTIONS lists them.
    for (const section_heading& h : SECTIONS)
        for (const tool_option& t : TOOL_OPTIONS) {
            if (t.section != h.section) continue;
            // A tool option's range and default are listed only where its help shows them through
            // {range} and {default}, and --preset's values are its names and auto. Options whose
            // section SECTIONS does not list are left out.
            option_entry e{t.name,    t.argument, t.kind,
                           t.minimum, t.maximum,  t.help.find("{range}") != std::string_view::npos,
                           "",        t.section,  {}};
            if (t.help.find("{default}") != std::string_view::npos) e.default_text = default_of(t);
            if (t.id == option_id::preset) e.values = preset_name_list();
            options.push_back(std::move(e));
        }
    return options;
}

std::string usage_text() {
    // Sections are separated by a blank line. The filter section starts with the controls'
    // entries, followed by its tool options.
    std::string sections;
    for (const section_heading& h : SECTIONS) {
        sections += std::string(sections.empty() ? "" : "\n") + std::string(h.help_title) + ":\n";
        if (h.section == option_section::filter) sections += control_help();
        sections += tool_help(h.section);
    }
    return R"(usage: velmora [options] INPUT OUTPUT
       velmora [options] --preview N FILE.png INPUT
       velmora --estimate-noise INPUT

Removes noise from a video: each pixel is averaged with the same pixel of
neighbouring frames, and optionally with its neighbours in space, where their
values are close to its own. INPUT and OUTPUT are paths, or - for standard
input and output. A YUV4MPEG2 stream (and -) is read and written as it is;
any other file is read, and an OUTPUT in a container's extension (.mkv, .mp4,
.webm, ...) written, through FFmpeg's libraries, its other streams copied.

)" + sections;
}

}  // namespace cli
