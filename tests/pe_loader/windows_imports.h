// The functions the module imports from KERNEL32.dll and msvcrt.dll, done
// as Windows does them, each counted per phase of the run. An import the
// loader does not know is bound to a trap that stops the run naming it, and
// a known one asked for something the loader does not do stops it too.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pe {

class image;
struct thread_block;

enum class phase { attach, session, detach, count };
constexpr const char* WORKER_SUFFIX = "-worker";
const char* phase_name(phase p);

// The address to bind the import `dll`!`name` to: a counting entry in front
// of the loader's own function or data, or a trap.
uint32_t bind_import(const std::string& dll, const std::string& name);

// The module the imports answer for (GetModuleHandle, GetProcAddress,
// VirtualQuery, VirtualProtect); set before it is attached.
void serve_module(image& module, const std::string& file_name);

// Adds the calls counted in a finished worker thread's block to the
// current phase's calls on worker threads.
void add_worker_calls(const thread_block& worker);
// Ends the current phase's counting and starts `next`'s. Called on the
// thread that attached the module.
void begin_phase(phase next);
// Calls made so far per phase: "phase DLL!name" -> count, only those made.
// Calls made on worker threads count apart, as "phase-worker DLL!name".
std::map<std::string, unsigned> call_counts();

// The module's heap: msvcrt's malloc, each block against a no-access page.
struct heap_figures {
    uint64_t in_use = 0, peak = 0;  // bytes the module holds
    unsigned allocations = 0;       // calls of malloc, calloc and realloc
};
heap_figures heap();
// From the `nth` allocation of the session on (counted from 1), every one fails.
void fail_session_allocations_from(unsigned nth);
// While `refuse` holds, every allocation fails.
void refuse_allocations(bool refuse);
// Allocations refused so far, either way.
unsigned refused_allocations();

}  // namespace pe
