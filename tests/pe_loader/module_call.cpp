#include "module_call.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

#include "guarded_memory.h"
#include "loader_stop.h"
#include "signal_text.h"

namespace pe {

namespace {

// The call into the module under way on this thread, for the report of a
// fault inside it.
thread_local const char* volatile call_under_way = "the loader itself";

// A fault ends the run with the name of the call it happened in (say, an
// aligned vector move on a stack the module assumed aligned). For an access
// to memory it may not touch, the report says where and what: the address
// (si_addr), whether it was a read or a write (bit 1 of the page fault's
// error code in the signal's context), and the guarded block it lies in or
// next to. qemu-i386 passes the faulting address and the error code on as
// the processor gives them (5 for a read, 7 for a write: present, user,
// and write), but leaves the trap number at -1, so a page fault is known
// there by the error code's user bit.
void report_fault(int signal, siginfo_t* info, void* context) {
    char text[512];
    signal_text t(text, sizeof text);
    t.add("pe_loader: ")
        .add(signal == SIGSEGV  ? "SIGSEGV"
             : signal == SIGBUS ? "SIGBUS"
             : signal == SIGILL ? "SIGILL"
                                : "SIGFPE")
        .add(" during ")
        .add(call_under_way);
    if (signal == SIGSEGV || signal == SIGBUS) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        const greg_t trap = uc->uc_mcontext.gregs[REG_TRAPNO];
        const greg_t error = uc->uc_mcontext.gregs[REG_ERR];
        const uintptr_t address = uintptr_t(info->si_addr);
        const bool page_fault = trap == 14 || (trap == -1 && (error & 4) != 0);
        if (page_fault)
            t.add((error & 2) != 0 ? ": a write at " : ": a read at ").hex(uint32_t(address));
        else
            t.add(": not a page fault (trap ")
                .add(trap < 0 ? "-" : "")
                .number(uint64_t(trap < 0 ? -trap : trap))
                .add(", error code ")
                .number(uint32_t(error))
                .add("), address ")
                .hex(uint32_t(address));
        char where[256];
        if (describe_guarded_address(address, where, sizeof where)) t.add(", ").add(where);
        t.add(", instruction at ").hex(uint32_t(uc->uc_mcontext.gregs[REG_EIP]));
    }
    t.add("\n");
    if (write(2, t.text(), std::strlen(t.text())) < 0) _exit(3);
    _exit(3);
}

void catch_faults() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_sigaction = report_fault;
    action.sa_flags = SA_SIGINFO;
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(s, &action, nullptr);
}

// call_on_stack(address, args, count, misalignment, &popped): copies the
// arguments to a fresh place on the stack such that esp modulo 16 is
// `misalignment` at the call, calls, and reports how many bytes the callee
// popped; the stack is then restored from ebp whatever the callee did.
extern "C" uint32_t call_on_stack(uint32_t address, const uint32_t* args, uint32_t count,
                                  uint32_t misalignment, uint32_t* popped);
asm(R"(
    .text
    .globl call_on_stack
    .type call_on_stack, @function
call_on_stack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    leal 0(,%ecx,4), %eax
    movl %esp, %edi
    subl $64, %edi
    subl %eax, %edi
    andl $-16, %edi
    addl 20(%ebp), %edi
    movl %edi, %ebx
    movl 12(%ebp), %esi
    cld
    rep movsl
    movl %ebx, %esp
    call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size call_on_stack, .-call_on_stack
)");

// The x87 tag word: 0xFFFF when every register is empty.
uint16_t x87_tags() {
    uint8_t environment[28];
    asm volatile("fnstenv %0" : "=m"(environment));
    // fnstenv masks every exception; the control word goes back as it was.
    asm volatile("fldcw %0" : : "m"(environment[0]));
    return uint16_t(environment[8] | environment[9] << 8);
}

}  // namespace

call_conditions& conditions() {
    static call_conditions c;
    return c;
}

fpu_state read_fpu_state() {
    fpu_state s;
    asm volatile("fnstcw %0" : "=m"(s.x87_control));
    asm volatile("stmxcsr %0" : "=m"(s.mxcsr));
    return s;
}

void write_fpu_state(const fpu_state& s) {
    asm volatile("fldcw %0" : : "m"(s.x87_control));
    asm volatile("ldmxcsr %0" : : "m"(s.mxcsr));
}

uint32_t call_module(const char* what, uint32_t address, convention c,
                     std::initializer_list<uint32_t> args) {
    const call_conditions& k = conditions();
    uint32_t popped = 0;
    catch_faults();
    const char* outer = call_under_way;
    call_under_way = what;
    const fpu_state callers = read_fpu_state();
    write_fpu_state(k.fpu);
    const uint32_t result = call_on_stack(address, args.begin(), uint32_t(args.size()),
                                          uint32_t(k.misalignment), &popped);
    call_under_way = outer;
    const fpu_state after = read_fpu_state();
    const uint16_t tags = x87_tags();
    // The loader's own code (the independent model's arithmetic among it)
    // goes on in its own state.
    write_fpu_state(callers);
    // Status flags (precision, denormal) may be raised; only the modes count.
    const uint32_t mode_bits = 0xFFC0;
    if (after.x87_control != k.fpu.x87_control ||
        (after.mxcsr & mode_bits) != (k.fpu.mxcsr & mode_bits))
        stop(
            "%s changed the floating-point state: x87 control 0x%04x -> 0x%04x, MXCSR 0x%04x -> "
            "0x%04x",
            what, k.fpu.x87_control, after.x87_control, k.fpu.mxcsr, after.mxcsr);
    if (tags != 0xFFFF) stop("%s left values on the x87 stack (tags 0x%04x)", what, tags);
    const uint32_t expected = c == convention::stdcall_call ? uint32_t(4 * args.size()) : 0;
    if (popped != expected)
        stop("%s popped %u bytes of arguments; its convention pops %u", what, popped, expected);
    return result;
}

}  // namespace pe
