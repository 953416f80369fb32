// Ctrl-C, and the signals that end a run the same way (SIGTERM, SIGHUP). The
// first asks the run to stop: nothing more is read, and the output is
// finished as a valid stream of the frames filtered so far. A second ends the
// program at once, leaving no unfinished output under the destination's name.
#pragma once

#include <atomic>

namespace cli {

// Installs the handlers. A signal that was ignored when the program started
// (as nohup ignores SIGHUP, or a shell for a background job) stays ignored.
void catch_interruptions();

// The signal that asked the run to stop; 0 while none has.
const std::atomic<int>& interruption();

// The signal's name: "SIGINT", "SIGTERM" or "SIGHUP".
const char* signal_name(int signal);

// Ends the program by the signal itself, as if it had not been caught, so
// that the shell sees it (status 128 + signal; a script's loop stops on Ctrl-C).
[[noreturn]] void end_as_interrupted(int signal);

}  // namespace cli
