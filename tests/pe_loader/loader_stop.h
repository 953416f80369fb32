// How the loader ends a run that cannot go on: one line naming the reason.
#pragma once

namespace pe {

// Prints "pe_loader: " and the formatted message on standard error and
// ends the process with status 1.
[[noreturn]] void stop(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pe
