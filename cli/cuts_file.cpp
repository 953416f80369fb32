/*
 * Writes each cut as one line to a file created on construction, flushing after every line, and
 * turns any failure to create, write or close it into a cli_error naming the quoted path; only
 * finish reports a failed close.
 */
#include "cli/cuts_file.h"

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"

namespace cli {

cuts_file::cuts_file(const std::string& path) : name_("'" + path + "'") {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr)
        throw cli_error("cannot create cuts file " + name_ + ": " + std::strerror(errno));
}

cuts_file::~cuts_file() {
    if (file_ != nullptr) std::fclose(file_);
}

void cuts_file::add(int frame) {
    if (std::fprintf(file_, "%d I\n", frame) < 0 || std::fflush(file_) != 0) failed(errno);
}

void cuts_file::finish() {
    std::FILE* file = file_;
    // Cleared before closing so that the destructor never closes the file a second time, even when
    // this close fails and throws.
    file_ = nullptr;
    if (std::fclose(file) != 0) failed(errno);
}

void cuts_file::failed(int error) {
    throw cli_error("cannot write cuts file " + name_ + ": " + std::strerror(error));
}

}  // namespace cli
