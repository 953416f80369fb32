#include "thread_block.h"

#include <asm/ldt.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "loader_stop.h"

namespace pe {

namespace {

// Local descriptor table entries, one per thread block. (qemu-i386 keeps a
// single global descriptor table for all the threads of the process, whose
// three thread-local entries glibc and two threads would use up; the local
// table has 8192.)
std::atomic<unsigned> next_descriptor{0};

// The process environment block: the module's runtime reads nothing from
// it but must find one.
alignas(4096) uint8_t process_block[4096];

// (Stack bounds from the thread's attributes; for the main thread these are
// what the system reserved for it.)
void stack_bounds(uint32_t& base, uint32_t& limit) {
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0 ||
        pthread_attr_getstack(&attr, &low, &size) != 0)
        stop("cannot read this thread's stack bounds");
    pthread_attr_destroy(&attr);
    limit = uint32_t(uintptr_t(low));
    base = uint32_t(uintptr_t(low) + size);
}

}  // namespace

void install_thread_block(thread_block& block, uint32_t thread_id, void* implicit_tls_block) {
    block = thread_block{};
    block.exception_list = 0xFFFFFFFFu;
    stack_bounds(block.stack_base, block.stack_limit);
    block.self = uint32_t(uintptr_t(&block));
    block.process_id = uint32_t(getpid());
    block.thread_id = thread_id;
    block.implicit_tls[0] = uint32_t(uintptr_t(implicit_tls_block));
    block.tls_pointer = uint32_t(uintptr_t(block.implicit_tls));
    block.process_block = uint32_t(uintptr_t(process_block));

    // A descriptor of this block's own, which only this thread loads into
    // %fs; glibc keeps %gs for itself.
    user_desc d{};
    d.entry_number = next_descriptor++;
    d.base_addr = unsigned(uintptr_t(&block));
    d.limit = sizeof(thread_block) - 1;
    d.seg_32bit = 1;
    d.contents = 0;  // data
    d.read_exec_only = 0;
    d.limit_in_pages = 0;
    d.seg_not_present = 0;
    d.useable = 1;
    if (syscall(SYS_modify_ldt, 1, &d, sizeof d) != 0) stop("modify_ldt refused a descriptor");
    const uint16_t selector = uint16_t(d.entry_number * 8 + 4 + 3);  // local table, ring 3
    asm volatile("movw %0, %%fs" : : "r"(selector) : "memory");
    if (&current_thread_block() != &block) stop("%%fs does not reach the thread block");
}

thread_block& current_thread_block() {
    uint32_t self;
    asm volatile("movl %%fs:0x18, %0" : "=r"(self));
    return *reinterpret_cast<thread_block*>(uintptr_t(self));
}

}  // namespace pe
