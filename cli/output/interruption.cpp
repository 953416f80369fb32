#include "cli/output/interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cli/output/output_file.h"

namespace cli {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char ENDED_AT_ONCE[] =
    "velmora: interrupted twice: stopped at once, without finishing the output\n";

// Only async-signal-safe calls here: the first signal sets the flag the run
// looks at; a second removes the unfinished outputs and ends the program.
void on_stop_signal(int signal) {
    int none = 0;
    if (stop_signal.compare_exchange_strong(none, signal)) return;
    remove_unfinished_outputs();
    if (write(STDERR_FILENO, ENDED_AT_ONCE, sizeof ENDED_AT_ONCE - 1) < 0) {
        // Nothing more can be said.
    }
    end_as_interrupted(signal);
}

}  // namespace

void catch_interruptions() {
    for (const int signal : STOP_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // Reads and writes carry on where the signal found them: a frame is
        // never written in part because a signal came.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

const std::atomic<int>& interruption() { return stop_signal; }

const char* signal_name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

void end_as_interrupted(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace cli
