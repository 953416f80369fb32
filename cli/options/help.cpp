// --help: the options' entries, written from the tables of the filter's
// controls (nr/controls.h), of the tool's own options and of the presets.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common/kernel_cap.h"
#include "cli/options/option_words.h"
#include "cli/options/options.h"
#include "cli/presets/preset_table.h"

namespace cli {

namespace {

constexpr size_t HELP_INDENT = 24;  // where the descriptions of options start
constexpr size_t HELP_WIDTH = 80;

// One option's entry in --help: its name and value, then `text`, each of
// its lines indented to the descriptions' column.
std::string help_entry(std::string_view option, std::string_view text) {
    std::string entry = "  " + std::string(option);
    entry += std::string(HELP_INDENT - std::min(entry.size(), HELP_INDENT - 1), ' ');
    for (const char c : text)
        entry += c == '\n' ? "\n" + std::string(HELP_INDENT, ' ') : std::string(1, c);
    return entry + "\n";
}

// `text` broken into lines at spaces, so that with the descriptions' indent
// none is wider than the terminal's 80 columns (a longer word stays whole).
std::string wrapped(std::string_view text) {
    std::string lines;
    size_t column = HELP_INDENT;
    for (bool first = true; !text.empty(); first = false) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? "" : text.substr(space + 1);
        if (!first) {
            const bool breaks = column + 1 + word.size() > HELP_WIDTH;
            lines += breaks ? '\n' : ' ';
            column = breaks ? HELP_INDENT : column + 1;
        }
        lines += word;
        column += word.size();
    }
    return lines;
}

// "help, range (default)", the range and default on a line of their own
// where the whole does not fit.
std::string with_range(std::string_view help, const std::string& range) {
    const bool fits = HELP_INDENT + help.size() + 2 + range.size() <= HELP_WIDTH;
    return std::string(help) + (fits ? ", " : ",\n") + range;
}

// The entries of the plug-in's controls, from their table.
std::string control_help() {
    std::string help;
    for (const nr::slider_control& c : nr::SLIDERS) {
        const std::string option = std::string(c.option) + " " + std::string(c.value_name);
        if (c.value_names == nullptr) {
            help += help_entry(option, with_range(c.help, std::to_string(c.minimum) + "-" +
                                                              std::to_string(c.maximum) + " (" +
                                                              std::to_string(c.initial) + ")"));
            continue;
        }
        // "window: 0 none, 1 vertical, ...,\nor none, vertical, ... (none)"
        const std::span<const std::string_view> names(c.value_names,
                                                      size_t(c.maximum - c.minimum + 1));
        std::vector<std::string> numbered;
        for (size_t i = 0; i < names.size(); ++i)
            numbered.push_back(std::to_string(c.minimum + int(i)) + " " + std::string(names[i]));
        help += help_entry(option, std::string(c.help) + ": " + either(numbered, ", ") + ",\nor " +
                                       either(names, ", ") + " (" +
                                       std::string(names[size_t(c.initial - c.minimum)]) + ")");
    }
    for (const nr::check_control& c : nr::CHECK_BOXES) help += help_entry(c.option, c.help);
    return help;
}

// "light, medium and strong are for noise of sigma 2, 5 and 10 (8-bit codes);"
std::string preset_levels() {
    std::vector<std::string> names, levels;
    for (const preset_point& p : PRESET_POINTS)
        if (!p.name.empty()) {
            names.emplace_back(p.name);
            char level[16];
            std::snprintf(level, sizeof level, "%g", p.sigma);
            levels.emplace_back(level);
        }
    return either(names, " and ") + " are for noise of sigma " + either(levels, " and ") +
           " (8-bit codes);";
}

// The options of every control some preset or point of auto moves from the
// editor's default.
std::string preset_moved() {
    std::string moved;
    auto mention = [&](std::string_view option) {
        moved += std::string(moved.empty() ? "" : ", ") + std::string(option);
    };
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

// `help` with each {key} replaced by its text.
std::string filled(std::string_view help, const tool_option& t) {
    const std::pair<std::string_view, std::string> fields[] = {
        {"{range}", std::to_string(t.minimum) + "-" + std::to_string(t.maximum)},
        {"{default}", default_of(t)},
        {"{presets}", preset_names()},
        {"{levels}", t.id == option_id::preset ? preset_levels() : ""},
        {"{moved}", t.id == option_id::preset ? preset_moved() : ""},
    };
    std::string text;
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
        if (t.help.empty()) {
            together += std::string(together.empty() ? "  " : ", ") + std::string(t.name);
            continue;
        }
        const std::string option =
            std::string(t.name) + (t.argument.empty() ? "" : " " + std::string(t.argument));
        const std::string text = filled(t.help, t);
        help += help_entry(option, t.wrapped ? wrapped(text) : text);
    }
    return help + (together.empty() ? "" : together + "\n");
}

// The environment the tool reads.
std::string environment_help() {
    return help_entry("VELMORA_CPU",
                      wrapped(kernel_cap_choices() +
                              ": the widest instruction set the kernels may use (unset or "
                              "empty: the best the processor runs); the output is the same"));
}

}  // namespace

std::string usage_text() {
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

)" + sections +
           "\nEnvironment:\n" + environment_help();
}

}  // namespace cli
