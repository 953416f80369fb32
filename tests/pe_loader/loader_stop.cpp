/*
 * Prints the loader's stop message after flushing standard output, then ends the process without
 * running exit handlers.
 */
#include "loader_stop.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace pe {

void stop(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("pe_loader: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace pe
