// The thread environment block that Windows code reaches through %fs: one
// per thread that runs the module's code. The first is made by the loader's
// own thread before the module is attached; a thread started for the module
// later makes its own the same way, on its own stack, before it runs any of
// the module's code.
#pragma once

#include <cstdint>

namespace pe {

constexpr int TLS_SLOTS = 64;     // TlsAlloc's indexes
constexpr int MAX_IMPORTS = 256;  // imports the loader can bind

// The fields Windows code reads, at the offsets of the 32-bit TEB.
struct alignas(4096) thread_block {
    uint32_t exception_list;  // 0x00: head of the SEH chain, -1 when empty
    uint32_t stack_base;      // 0x04: top of the thread's stack
    uint32_t stack_limit;     // 0x08: lowest committed address of it
    uint32_t unused_0c[3];
    uint32_t self;         // 0x18: this block's own address
    uint32_t environment;  // 0x1c
    uint32_t process_id;   // 0x20
    uint32_t thread_id;    // 0x24
    uint32_t unused_28;
    uint32_t tls_pointer;    // 0x2c: the array of implicit TLS blocks
    uint32_t process_block;  // 0x30: the PEB
    uint32_t last_error;     // 0x34: GetLastError's value
    uint8_t unused_38[0xE10 - 0x38];
    uint32_t tls_slots[TLS_SLOTS];  // 0xe10: TlsGetValue's values
    uint8_t unused_f10[0x1000 - 0xF10];

    // Loader's own, beyond the TEB's page.
    uint32_t implicit_tls[1];  // the array at tls_pointer: the module's block
    int errno_value;           // msvcrt's errno for this thread
    // Calls of each bound import made on this thread, counted by the
    // import's entry through %fs, so that calls on worker threads show apart.
    uint32_t import_calls[MAX_IMPORTS];
};
static_assert(__builtin_offsetof(thread_block, self) == 0x18);
static_assert(__builtin_offsetof(thread_block, last_error) == 0x34);
static_assert(__builtin_offsetof(thread_block, tls_slots) == 0xE10);

// Makes `block` the calling thread's: fills in the fields Windows fills for
// a new thread (stack bounds of the calling thread, its id, the process
// block) and points %fs at it, through a descriptor of its own. Every
// thread that will run the module's code calls this once, first.
// `implicit_tls_block` is this thread's copy of the module's TLS template.
void install_thread_block(thread_block& block, uint32_t thread_id, void* implicit_tls_block);

// The calling thread's block, read back through %fs as Windows code does.
thread_block& current_thread_block();

}  // namespace pe
