#include "cli/options/options.h"

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/common/cli_error.h"
#include "cli/options/option_words.h"
#include "cli/presets/preset_table.h"

namespace cli {

namespace {

bool parse_int(std::string_view s, int& out) {
    if (s.empty()) return false;
    const char* first = s.data();
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && first != end;
}

// The name --preset takes for the settings chosen from the noise.
constexpr std::string_view AUTO_PRESET = "auto";

// The named row, or nullptr for auto.
const preset_point* preset(std::string_view value) {
    for (const preset_point& p : PRESET_POINTS)
        if (!p.name.empty() && value == p.name) return &p;
    if (value == AUTO_PRESET) return nullptr;
    throw cli_error("--preset: " + in_quotes(value) + " is not a preset (" + preset_names() + ")");
}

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
    if (c.value_names == nullptr) return int_in_range(c.option, value, c.minimum, c.maximum);
    const std::span<const std::string_view> names(c.value_names, size_t(c.maximum - c.minimum + 1));
    for (size_t i = 0; i < names.size(); ++i)
        if (value == names[i]) return c.minimum + int(i);
    int n = 0;
    if (parse_int(value, n) && n >= c.minimum && n <= c.maximum) return n;
    throw cli_error(std::string(c.option) + ": " + in_quotes(value) + " is not a " +
                    std::string(c.help) + " (" + std::to_string(c.minimum) + " to " +
                    std::to_string(c.maximum) + ", or " + either(names, ", ") + ")");
}

nr::frame_range selection(std::string_view value) {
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
    for (const tool_option& t : TOOL_OPTIONS)
        if (name == t.name) return &t;
    return nullptr;
}

// One option as the command line gives it: a control's or the tool's own,
// with its value read as its kind says (a number checked against its range).
struct given_option {
    const nr::slider_control* slider = nullptr;
    const nr::check_control* check = nullptr;
    const tool_option* tool = nullptr;
    int number = 0;
    std::string_view text;
};

// Reading: the words of the command line, one option at a time, the
// positional arguments set aside.
class argument_reader {
public:
    argument_reader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // The next option, or none once every word is read.
    std::optional<given_option> next();

    const std::vector<std::string>& positional() const { return positional_; }

private:
    std::string_view value(std::string_view name, std::optional<std::string_view> inline_value);

    int argc_;
    const char* const* argv_;
    int at_ = 1;
    bool options_done_ = false;
    std::vector<std::string> positional_;
};

// "--name value" or "--name=value": the value given inline, or the next word.
std::string_view argument_reader::value(std::string_view name,
                                        std::optional<std::string_view> inline_value) {
    if (inline_value) return *inline_value;
    if (at_ >= argc_) throw cli_error(std::string(name) + " needs a value");
    return argv_[at_++];
}

std::optional<given_option> argument_reader::next() {
    while (at_ < argc_) {
        const std::string_view arg = argv_[at_++];
        if (options_done_ || arg == "-" || arg.substr(0, 2) != "--") {
            if (!options_done_ && arg.size() > 1 && arg[0] == '-')
                throw cli_error("unknown option " + in_quotes(arg) + " (see --help)");
            positional_.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done_ = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        std::optional<std::string_view> inline_value;
        if (equals != std::string_view::npos) inline_value = arg.substr(equals + 1);
        auto no_value = [&] {
            if (inline_value) throw cli_error(std::string(name) + " takes no value");
        };

        given_option given;
        for (const nr::slider_control& c : nr::SLIDERS)
            if (name == c.option) {
                given.slider = &c;
                given.number = slider_value(c, value(name, inline_value));
                return given;
            }
        for (const nr::check_control& c : nr::CHECK_BOXES)
            if (name == c.option) {
                no_value();
                given.check = &c;
                return given;
            }
        given.tool = tool_option_named(name);
        if (given.tool == nullptr)
            throw cli_error("unknown option " + in_quotes(name) + " (see --help)");
        const tool_option& t = *given.tool;
        switch (t.kind) {
        case value_kind::none: no_value(); break;
        case value_kind::number:
            given.number = int_in_range(name, value(name, inline_value), t.minimum, t.maximum);
            break;
        case value_kind::file:
        case value_kind::text:
        case value_kind::choice: given.text = value(name, inline_value); break;
        case value_kind::frame_and_png:
            if (inline_value)
                throw cli_error(std::string(name) +
                                " takes two values: " + std::string(t.argument));
            if (at_ + 1 >= argc_)
                throw cli_error(std::string(name) + " needs a frame number and a PNG file");
            given.number = int_in_range(name, argv_[at_++], t.minimum, t.maximum);
            given.text = argv_[at_++];
            break;
        }
        return given;
    }
    return std::nullopt;
}

// The options as given, before their combinations are checked: what a
// preset and --cut-sensitivity need to know of the others.
struct given_options {
    cli_options o;
    bool preset_given = false;
    const preset_point* preset = nullptr;  // nullptr: auto
    bool sensitivity_given = false;
};

// Storing: each option's value in its field.
void store(const given_option& given, given_options& g) {
    cli_options& o = g.o;
    if (given.slider != nullptr) {
        o.track[given.slider->position] = given.number;
        o.track_given[given.slider->position] = true;
        return;
    }
    if (given.check != nullptr) {
        o.check[given.check->position] = 1;
        o.check_given[given.check->position] = true;
        return;
    }
    const std::string_view text = given.text;
    const int number = given.number;
    switch (given.tool->id) {
    case option_id::preset:
        g.preset = preset(text);
        g.preset_given = true;
        break;
    case option_id::estimate_noise: o.estimate_noise = true; break;
    case option_id::motion: o.motion = true; break;
    case option_id::keyframes: o.keyframes_path = std::string(text); break;
    case option_id::select: o.select = selection(text); break;
    case option_id::detect_cuts: o.detect_cuts = true; break;
    case option_id::cut_sensitivity:
        o.cut_sensitivity = number;
        g.sensitivity_given = true;
        break;
    case option_id::write_cuts: o.write_cuts_path = std::string(text); break;
    case option_id::cuts: o.cuts_path = std::string(text); break;
    case option_id::threads: o.threads = number; break;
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

// Checking: the options together, the preset applied, and the paths.
cli_options checked(given_options g, const std::vector<std::string>& positional) {
    cli_options& o = g.o;
    if (o.help || o.version) return o;

    if (o.estimate_noise) {
        // Only the input is read: nothing else applies.
        if (positional.size() != 1)
            throw cli_error("--estimate-noise takes one INPUT (a path, or -) and nothing else");
        o.input = positional[0];
        return o;
    }
    if (g.preset_given) {
        if (g.preset != nullptr)
            apply_preset(o, g.preset->track, g.preset->check);
        else
            o.auto_preset = true;
        // Cuts given in a file stand instead of the preset's detection.
        if (!o.cuts_path) o.detect_cuts = true;
    }
    if (o.detect_cuts && o.cuts_path)
        throw cli_error(
            "--cuts and --detect-cuts exclude each other (the cuts are either read "
            "or found)");
    if (o.write_cuts_path && !o.detect_cuts)
        throw cli_error("--write-cuts writes the cuts found: it needs --detect-cuts");
    if (o.write_cuts_path && o.preview_frame)
        throw cli_error("--write-cuts writes the cuts of a whole stream: not with --preview");
    if (g.sensitivity_given && !o.detect_cuts)
        throw cli_error("--cut-sensitivity needs --detect-cuts");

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

}  // namespace

std::vector<std::string_view> preset_name_list() {
    std::vector<std::string_view> names;
    for (const preset_point& p : PRESET_POINTS)
        if (!p.name.empty()) names.push_back(p.name);
    names.push_back(AUTO_PRESET);
    return names;
}

std::string preset_names() { return either(preset_name_list(), " or "); }

std::string default_of(const tool_option& t) {
    return t.default_text.empty() ? std::to_string(t.initial) : std::string(t.default_text);
}

cli_options parse_options(int argc, const char* const* argv) {
    argument_reader reader(argc, argv);
    given_options given;
    // Each option is stored as it is read, so that of two faults the first
    // on the command line is the one named.
    while (const std::optional<given_option> option = reader.next()) store(*option, given);
    return checked(std::move(given), reader.positional());
}

void apply_preset(cli_options& o, const std::array<int, nr::TRACK_COUNT>& track,
                  const std::array<int, nr::CHECK_COUNT>& check) {
    std::tie(o.track, o.check) =
        under_given({o.track, o.check}, o.track_given, o.check_given, track, check);
}

std::vector<option_entry> every_option() {
    std::vector<option_entry> options;
    for (const nr::slider_control& c : nr::SLIDERS) {
        option_entry e{c.option,  c.value_name, value_kind::number,        c.minimum,
                       c.maximum, true,         std::to_string(c.initial), option_section::filter,
                       {}};
        if (c.value_names != nullptr) {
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
            option_entry e{t.name,    t.argument, t.kind,
                           t.minimum, t.maximum,  t.help.find("{range}") != std::string_view::npos,
                           "",        t.section,  {}};
            if (t.help.find("{default}") != std::string_view::npos) e.default_text = default_of(t);
            if (t.id == option_id::preset) e.values = preset_name_list();
            options.push_back(std::move(e));
        }
    return options;
}

}  // namespace cli
