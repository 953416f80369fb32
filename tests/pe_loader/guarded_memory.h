// Memory the module is handed, each block against a no-access page: the
// pictures of the editor and every block of the module's heap. A read or a
// write one byte past a block's end (or, in the other mode, one byte before
// its start) faults at once, and the fault is reported naming the call under
// way, the address, the block it lies next to and whether it was a read or
// a write (module_call.cpp). Pictures the module may only read are mapped
// read-only while it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/host_play/session_watch.h"

namespace pe {

// Which side of every block the no-access page lies on.
enum class guard_side {
    after_end,     // the block ends exactly where the page begins
    before_start,  // the block begins exactly where the page ends
};
void set_guard_side(guard_side side);
guard_side current_guard_side();

// A block of `bytes` bytes (contents unspecified, as malloc's) against a
// no-access page, named
// `what` in reports; stops the run when the memory cannot be had. The name
// must outlive the block.
void* guarded_allocate(size_t bytes, const char* what);
// Null when the memory cannot be had.
void* try_guarded_allocate(size_t bytes, const char* what);
// Gives back a block guarded_allocate gave; stops the run for any other pointer.
void guarded_release(void* block);
// Whether `block` is one guarded_allocate gave and has not been given back.
bool is_guarded_block(const void* block);
// The size of a block guarded_allocate gave, or stops the run.
size_t guarded_size(const void* block);
// Maps the pages of a block read-only (false) or readable and writable (true).
void guarded_writable(const void* block, bool writable);

// For a fault at `address`: writes into `out` which block it lies in or
// next to ("2 bytes past the end of the module's heap block of 1536 bytes
// at 0x..."); false when it is near none. Safe in a signal handler.
bool describe_guarded_address(uintptr_t address, char* out, size_t room);

// The editor's pictures in guarded blocks; read-only ones become writable
// again when given back.
play::picture_memory& guarded_pictures();

}  // namespace pe
