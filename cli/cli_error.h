// How the tool reports a problem: one line on standard error, exit status 2.
#pragma once

#include <exception>
#include <stdexcept>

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

}  // namespace cli
