// Calls into the module as the editor's thread would make them: with the
// stack misaligned by a chosen amount, and with a chosen floating-point
// state, which the module must leave as it found it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace pe {

// The floating-point state of a thread: x87 control word and MXCSR.
struct fpu_state {
    uint16_t x87_control = 0x27F;  // how Windows starts a thread: 53-bit precision
    uint32_t mxcsr = 0x1F80;
};

// How every call into the module is made in this run.
struct call_conditions {
    int misalignment = 0;  // esp modulo 16 at the call instruction: 0, 4, 8 or 12
    fpu_state fpu;
    std::optional<uint32_t> worker_mxcsr;  // the editor's worker threads' own MXCSR
};

enum class convention { cdecl_call, stdcall_call };

// Calls the module's function at `address` with `args` (32-bit each). Sets
// the floating-point state first; afterwards stops the run, naming `what`,
// when the callee changed that state, left values on the x87 stack or
// popped other than its convention's arguments. Afterwards the caller's
// floating-point state is back. Returns eax.
uint32_t call_module(const char* what, uint32_t address, convention c,
                     std::initializer_list<uint32_t> args);

// The conditions call_module uses; set once, before the module is attached.
call_conditions& conditions();

fpu_state read_fpu_state();
void write_fpu_state(const fpu_state& s);

}  // namespace pe
