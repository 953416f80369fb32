// The cuts found, written to a text file as they are found: one line "N I"
// per cut, N the first frame of the new shot (from 0). x264 and x265 read
// it as a qpfile, and --cuts and --keyframes read it back.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

class cuts_file {
public:
    // Creates (or empties) the file at `path`. Throws cli_error when it cannot.
    explicit cuts_file(const std::string& path);
    ~cuts_file();
    cuts_file(const cuts_file&) = delete;
    cuts_file& operator=(const cuts_file&) = delete;

    // Writes one cut's line and hands it to the system at once, so that a run
    // cut short keeps every cut found before. Throws cli_error when it cannot.
    void add(int frame);
    // Closes the file; throws cli_error when what was written did not all reach it.
    void finish();

private:
    [[noreturn]] void failed(int error);

    std::string name_;
    std::FILE* file_ = nullptr;
};

}  // namespace cli
