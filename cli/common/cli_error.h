// How the tool reports a problem: one line on standard error, exit status 2.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// A problem with the command line, the input or the output, worded for the
// user (without the program name, which main puts in front).
class cli_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reader of the output went away (a closed pipe): the run ends quietly.
class output_closed : public std::exception {
public:
    const char* what() const noexcept override { return "output closed"; }
};

// A name the user gave (a path, an option's value) in a message: 'name'.
inline std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

// Text read from a file, fit for a message on a terminal: quoted, every byte
// that is not printable ASCII (an escape sequence, a NUL) shown as '?', and
// cut after `most` characters ("...").
inline std::string quoted_text(std::string_view text, size_t most) {
    std::string out = "'";
    for (const char c : text.substr(0, most)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (text.size() > most) out += "...";
    return out + "'";
}

}  // namespace cli
