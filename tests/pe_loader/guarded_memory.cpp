#include "guarded_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <mutex>

#include "loader_stop.h"
#include "signal_text.h"

namespace pe {

namespace {

constexpr size_t PAGE = 4096;

size_t whole_pages(size_t bytes) { return (bytes + PAGE - 1) / PAGE * PAGE; }

// Every block handed out: its mapping (block pages and the guard page) and
// where in it the block lies. Read without the lock by the fault report.
struct mapping {
    std::atomic<uintptr_t> block{0};  // 0: the entry is free
    uintptr_t base = 0;
    size_t length = 0, bytes = 0;
    const char* what = "";
};
constexpr int MAPPINGS = 16384;
mapping mappings[MAPPINGS];
std::mutex mappings_lock;
guard_side side = guard_side::after_end;

mapping* find(const void* block) {
    const uintptr_t b = uintptr_t(block);
    for (mapping& m : mappings)
        if (m.block.load(std::memory_order_relaxed) == b && b != 0) return &m;
    return nullptr;
}

}  // namespace

void set_guard_side(guard_side s) { side = s; }
guard_side current_guard_side() { return side; }

void* try_guarded_allocate(size_t bytes, const char* what) {
    if (bytes > 0x7FFF0000u) return nullptr;
    const size_t pages = whole_pages(bytes == 0 ? 1 : bytes);
    const size_t length = pages + PAGE;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto base = uintptr_t(p);
    uintptr_t block;
    if (side == guard_side::after_end) {
        mprotect(reinterpret_cast<void*>(base + pages), PAGE, PROT_NONE);
        block = base + pages - bytes;
    } else {
        mprotect(p, PAGE, PROT_NONE);
        block = base + PAGE;
    }
    std::lock_guard<std::mutex> hold(mappings_lock);
    for (mapping& m : mappings)
        if (m.block.load(std::memory_order_relaxed) == 0) {
            m.base = base;
            m.length = length;
            m.bytes = bytes;
            m.what = what;
            m.block.store(block);
            return reinterpret_cast<void*>(block);
        }
    stop("more than %d guarded blocks at once", MAPPINGS);
}

void* guarded_allocate(size_t bytes, const char* what) {
    void* p = try_guarded_allocate(bytes, what);
    if (p == nullptr) stop("no memory for %s (%zu bytes)", what, bytes);
    return p;
}

void guarded_release(void* block) {
    if (block == nullptr) return;
    uintptr_t base;
    size_t length;
    {
        std::lock_guard<std::mutex> hold(mappings_lock);
        mapping* m = find(block);
        if (m == nullptr) stop("0x%08x is no guarded block", uint32_t(uintptr_t(block)));
        base = m->base;
        length = m->length;
        m->block.store(0);
    }
    munmap(reinterpret_cast<void*>(base), length);
}

bool is_guarded_block(const void* block) {
    std::lock_guard<std::mutex> hold(mappings_lock);
    return find(block) != nullptr;
}

size_t guarded_size(const void* block) {
    std::lock_guard<std::mutex> hold(mappings_lock);
    const mapping* m = find(block);
    if (m == nullptr) stop("0x%08x is no guarded block", uint32_t(uintptr_t(block)));
    return m->bytes;
}

void guarded_writable(const void* block, bool writable) {
    uintptr_t begin, end;
    {
        std::lock_guard<std::mutex> hold(mappings_lock);
        const mapping* m = find(block);
        if (m == nullptr) stop("0x%08x is no guarded block", uint32_t(uintptr_t(block)));
        const uintptr_t b = uintptr_t(block);
        begin = b / PAGE * PAGE;
        end = whole_pages(b + (m->bytes == 0 ? 1 : m->bytes));
    }
    if (mprotect(reinterpret_cast<void*>(begin), end - begin,
                 writable ? PROT_READ | PROT_WRITE : PROT_READ) != 0)
        stop("mprotect refused to change 0x%08x", uint32_t(begin));
}

play::picture_memory& guarded_pictures() {
    class guarded final : public play::picture_memory {
        editor::pixel* take(size_t pixels, const char* what) override {
            return static_cast<editor::pixel*>(guarded_allocate(pixels * sizeof(editor::pixel), what));
        }
        void give_back(editor::pixel* p) override { guarded_release(p); }
        void read_only(editor::pixel* p) override { guarded_writable(p, false); }
    };
    static guarded memory;
    return memory;
}

bool describe_guarded_address(uintptr_t address, char* out, size_t room) {
    signal_text t(out, room);
    for (const mapping& m : mappings) {
        const uintptr_t block = m.block.load(std::memory_order_relaxed);
        if (block == 0 || address < m.base || address >= m.base + m.length) continue;
        if (address >= block + m.bytes) {
            t.add("byte ").number(address - (block + m.bytes) + 1).add(" past the end of ");
        } else if (address < block) {
            t.add("byte ").number(block - address).add(" before the start of ");
        } else {
            t.add("byte ").number(address - block).add(" of ");
        }
        t.add(m.what).add(" (").number(m.bytes).add(" bytes at ").hex(block).add(")");
        return true;
    }
    return false;
}

}  // namespace pe
