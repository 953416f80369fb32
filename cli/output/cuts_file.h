// The cuts found, written to a text file as they are found: one line "N I"
// per cut, N the first frame of the new shot (from 0). x264 and x265 read
// it as a qpfile, and --cuts and --keyframes read it back.
#pragma once

#include <string>

#include "cli/output/output_file.h"

namespace cli {

class cuts_file {
public:
    // Starts the file at `path` ("-": standard output) as any output is
    // started: a file of that name is left as it was until commit(). Throws
    // cli_error when it cannot.
    explicit cuts_file(const std::string& path);

    // Writes one cut's line and hands it to the system at once. Throws
    // cli_error when it cannot.
    void add(int frame);
    // Gives the file its name, with every cut added (when the run was
    // stopped, the cuts found so far); throws cli_error when what was
    // written did not all reach it. Without it, the file is not kept.
    void commit();

private:
    [[noreturn]] void failed(int error) const;

    output_file file_;
};

}  // namespace cli
