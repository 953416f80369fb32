// The manual page agrees with the option tables: each option is described,
// with its value, under its section's heading, with the range and default
// --help states and the names it takes; and it describes no other option.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/common/kernel_cap.h"
#include "cli/options/options.h"

namespace {

using namespace cli;

// A roff line as the reader sees it: macros dropped, their arguments joined
// (run together for the alternating-font macros), escapes resolved.
std::string rendered(const std::string& line) {
    // A line that doesn't start with '.' is text, and only its escapes are resolved.
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        // The macro name runs from after the dot to the first space, or to the end of the line;
        // for example, ".SS Filter" gives "SS".
        const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
        std::vector<std::string> args;
        if (space != std::string::npos) {
            std::string arg;
            bool quoted = false, started = false;
            // Arguments split at unquoted spaces. Quotes toggle quoting and are dropped, and
            // started lets "" count as one empty argument.
            for (const char c : line.substr(space + 1)) {
                if (c == '"') {
                    quoted = !quoted;
                    started = true;
                } else if (c == ' ' && !quoted) {
                    if (started) args.push_back(arg);
                    arg.clear();
                    started = false;
                } else {
                    arg += c;
                    started = true;
                }
            }
            if (started) args.push_back(arg);
        }
        // Two-letter macros other than these headings and paragraph macros count as
        // alternating-font, so ".BR \-\-x =N" renders "--x=N". Any other macro's arguments are
        // joined by single spaces.
        const bool alternating = macro.size() == 2 && macro != "SS" && macro != "SH" &&
                                 macro != "TP" && macro != "PP" && macro != "TH";
        text.clear();
        for (const std::string& a : args) text += (text.empty() || alternating ? "" : " ") + a;
    }
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '-' || next == ' ') {
                plain += next;
                ++i;
                continue;
            }
            // A \(xx special character becomes 'x' for mu and '?' otherwise. i += 3 plus the
            // loop's ++i skips all four characters, and the bound check makes sure both name
            // characters exist.
            if (next == '(' && i + 3 < text.size()) {
                plain += text.substr(i + 2, 2) == "mu" ? "x" : "?";
                i += 3;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

struct described_option {
    std::string term;  // the option and its value, as the page's tag shows them
    // The .SS heading the tag was under.
    std::string section;
    std::string text;  // what follows, up to the next tag or heading
};

// The options the page's OPTIONS section describes, by name.
std::map<std::string, described_option> described_options() {
    std::ifstream page(VELMORA_MANUAL_SOURCE);
    // EXPECT rather than ASSERT: a missing page gives an empty map, and then every option fails as
    // not described.
    EXPECT_TRUE(page) << VELMORA_MANUAL_SOURCE;
    std::map<std::string, described_option> options;
    std::string line, section;
    bool in_options = false, term_next = false;
    described_option* current = nullptr;
    while (std::getline(page, line)) {
        // Each .SH heading turns the OPTIONS reading on or off, and nothing outside that section
        // is read further.
        if (line.starts_with(".SH")) {
            in_options = rendered(line) == "OPTIONS";
            current = nullptr;
        } else if (!in_options) {
            continue;
        } else if (line.starts_with(".SS")) {
            section = rendered(line);
            current = nullptr;
        } else if (line == ".TP") {
            term_next = true;
            current = nullptr;
        } else if (term_next) {
            term_next = false;
            const std::string term = rendered(line);
            // Tags that don't start with "--" are skipped, and the text under them goes to no
            // option.
            if (!term.starts_with("--")) continue;
            // The name is the tag up to its first space, so "--threads N" gives "--threads".
            const std::string name = term.substr(0, term.find(' '));
            // A tag seen twice replaces the earlier description.
            current = &options[name];
            *current = {term, section, ""};
        } else if (current != nullptr) {
            // Body lines are joined by single spaces, until the next .TP, .SS or .SH.
            current->text += (current->text.empty() ? "" : " ") + rendered(line);
        }
    }
    return options;
}

bool says(const std::string& text, const std::string& phrase) {
    return text.find(phrase) != std::string::npos;
}

std::string manual_title(option_section s) {
    for (const section_heading& h : SECTIONS)
        if (h.section == s) return std::string(h.manual_title);
    // An empty title for a section without a heading.
    return "";
}

TEST(manual_page, describes_every_option_as_the_tables_do) {
    std::map<std::string, described_option> described = described_options();
    for (const option_entry& o : every_option()) {
        const std::string name(o.name);
        SCOPED_TRACE(name);
        const auto found = described.find(name);
        if (found == described.end()) {
            ADD_FAILURE() << "not described";
            continue;
        }
        const described_option& d = found->second;
        // The tag must be the bare name, or the name, a space and the argument the table gives.
        EXPECT_EQ(d.term, o.argument.empty() ? name : name + " " + std::string(o.argument));
        EXPECT_EQ(d.section, manual_title(o.section));
        if (o.range_shown) {
            EXPECT_TRUE(
                says(d.text, std::to_string(o.minimum) + " to " + std::to_string(o.maximum)))
                << d.text;
        }
        if (!o.default_text.empty()) {
            // Any of the three ways of writing the default is accepted.
            EXPECT_TRUE(says(d.text, "(default " + o.default_text) ||
                        says(d.text, "(default: " + o.default_text) ||
                        says(d.text, o.default_text + " (the default)"))
                << d.text;
        }
        for (size_t i = 0; i < o.values.size(); ++i) {
            const std::string value(o.values[i]);
            // A slider's names stand beside its numbers.
            EXPECT_TRUE(o.section == option_section::filter
                            ? says(d.text, std::to_string(o.minimum + int(i)) + " or " + value)
                            : says(d.text, value))
                << value << " in: " << d.text;
        }
        // Each matched option is erased, so what remains are options that no table has.
        described.erase(found);
    }
    for (const auto& [name, d] : described) ADD_FAILURE() << "the page describes " << name;
}

// The text of the page's section `heading` (.SH), rendered.
std::string section_text(const std::string& heading) {
    std::ifstream page(VELMORA_MANUAL_SOURCE);
    EXPECT_TRUE(page) << VELMORA_MANUAL_SOURCE;
    std::string text, line;
    bool inside = false;
    while (std::getline(page, line)) {
        if (line.starts_with(".SH")) {
            // The heading line itself is left out, and the text runs until the next .SH.
            inside = rendered(line) == heading;
            continue;
        }
        // Each rendered line is added after a space, so words from adjacent lines don't run
        // together.
        if (inside) text += " " + rendered(line);
    }
    return text;
}

// VELMORA_CPU, in the page's ENVIRONMENT section and in --help, with every
// value it takes.
TEST(manual_page, names_the_environment_as_help_does) {
    const std::string environment = section_text("ENVIRONMENT");
    const std::string help = usage_text();
    EXPECT_TRUE(says(environment, "VELMORA_CPU")) << environment;
    // --help must have an "Environment:" line followed by the variable, indented two spaces.
    EXPECT_TRUE(says(help, "\nEnvironment:\n  VELMORA_CPU ")) << help;
    for (const kernel_cap_name& k : KERNEL_CAP_NAMES) {
        // Each cap name must follow a space in both texts.
        EXPECT_TRUE(says(environment, " " + std::string(k.name))) << k.name << ": " << environment;
        EXPECT_TRUE(says(help, " " + std::string(k.name))) << k.name;
    }
}

}  // namespace
