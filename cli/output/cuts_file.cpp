/*
 * Writes each cut as an "N I" line and flushes it at once, through an output_file that leaves the
 * destination untouched until commit().
 */
#include "cli/output/cuts_file.h"

#include <cerrno>
#include <cstring>

#include "cli/common/cli_error.h"

namespace cli {

cuts_file::cuts_file(const std::string& path) : file_(path, "cuts file") {}

void cuts_file::add(int frame) {
    if (std::fprintf(file_.stream(), "%d I\n", frame) < 0 || std::fflush(file_.stream()) != 0)
        failed(errno);
}

void cuts_file::commit() { file_.commit(); }

void cuts_file::failed(int error) const {
    // A closed pipe (EPIPE) is thrown as output_closed rather than as a cli_error naming the file.
    if (error == EPIPE) throw output_closed();
    throw cli_error("cannot write cuts file " + file_.name() + ": " + std::strerror(error));
}

}  // namespace cli
