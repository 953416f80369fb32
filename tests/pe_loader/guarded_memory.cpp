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

// Every mapping made: the block pages and the guard page, and where in them
// the block lies. A block given back stays mapped ("parked") until an
// allocation of the same number of pages takes the mapping again: under
// qemu-i386 every change of a mapping or its protection is costly, and runs
// of thousands of short sessions make and give back the same blocks over and
// over. A read-only block (a picture from the editor's cache, which the
// module may not hold on to) is made untouchable when given back, so that a
// use after that faults as well. Read without the lock by the fault report.
enum state : int { UNUSED, LIVE, PARKED };
struct mapping {
    std::atomic<int> state{UNUSED};
    uintptr_t block = 0, base = 0;
    size_t length = 0, bytes = 0;
    guard_side side = guard_side::after_end;
    bool writable = true;  // the block pages
    const char* what = "";
};
constexpr int MAPPINGS = 4096;
constexpr int MOST_PARKED = 512;
mapping mappings[MAPPINGS];
int parked = 0;
std::mutex mappings_lock;
guard_side side = guard_side::after_end;

mapping* find(const void* block) {
    const uintptr_t b = uintptr_t(block);
    for (mapping& m : mappings)
        if (m.state.load(std::memory_order_relaxed) == LIVE && m.block == b) return &m;
    return nullptr;
}

// The block pages of a mapping, without the guard page.
uintptr_t pages_begin(const mapping& m) {
    return m.side == guard_side::after_end ? m.base : m.base + PAGE;
}

}  // namespace

void set_guard_side(guard_side s) { side = s; }
guard_side current_guard_side() { return side; }

void* try_guarded_allocate(size_t bytes, const char* what) {
    if (bytes > 0x7FFF0000u) return nullptr;
    const size_t pages = whole_pages(bytes == 0 ? 1 : bytes);
    const size_t length = pages + PAGE;
    std::lock_guard<std::mutex> hold(mappings_lock);
    mapping* m = nullptr;
    for (mapping& candidate : mappings)
        if (candidate.state.load(std::memory_order_relaxed) == PARKED &&
            candidate.length == length && candidate.side == side) {
            m = &candidate;
            break;
        }
    if (m != nullptr) {
        if (!m->writable &&
            mprotect(reinterpret_cast<void*>(pages_begin(*m)), pages, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        m->writable = true;
        --parked;
    } else {
        for (mapping& candidate : mappings)
            if (candidate.state.load(std::memory_order_relaxed) == UNUSED) {
                m = &candidate;
                break;
            }
        if (m == nullptr) stop("more than %d guarded blocks at once", MAPPINGS);
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        m->base = uintptr_t(p);
        m->length = length;
        m->side = side;
        m->writable = true;
        const uintptr_t guard = side == guard_side::after_end ? m->base + pages : m->base;
        if (mprotect(reinterpret_cast<void*>(guard), PAGE, PROT_NONE) != 0)
            stop("mprotect refused a guard page");
    }
    m->bytes = bytes;
    m->what = what;
    m->block = side == guard_side::after_end ? m->base + pages - bytes : m->base + PAGE;
    m->state.store(LIVE);
    return reinterpret_cast<void*>(m->block);
}

void* guarded_allocate(size_t bytes, const char* what) {
    void* p = try_guarded_allocate(bytes, what);
    if (p == nullptr) stop("no memory for %s (%zu bytes)", what, bytes);
    return p;
}

void guarded_release(void* block) {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> hold(mappings_lock);
    mapping* m = find(block);
    if (m == nullptr) stop("0x%08x is no guarded block", uint32_t(uintptr_t(block)));
    if (parked < MOST_PARKED) {
        if (!m->writable)
            mprotect(reinterpret_cast<void*>(pages_begin(*m)), m->length - PAGE, PROT_NONE);
        m->state.store(PARKED);
        ++parked;
    } else {
        m->state.store(UNUSED);
        munmap(reinterpret_cast<void*>(m->base), m->length);
    }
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
        mapping* m = find(block);
        if (m == nullptr) stop("0x%08x is no guarded block", uint32_t(uintptr_t(block)));
        const uintptr_t b = uintptr_t(block);
        begin = b / PAGE * PAGE;
        end = whole_pages(b + (m->bytes == 0 ? 1 : m->bytes));
        m->writable = writable;
    }
    if (mprotect(reinterpret_cast<void*>(begin), end - begin,
                 writable ? PROT_READ | PROT_WRITE : PROT_READ) != 0)
        stop("mprotect refused to change 0x%08x", uint32_t(begin));
}

play::picture_memory& guarded_pictures() {
    class guarded final : public play::picture_memory {
        editor::pixel* take(size_t pixels, const char* what) override {
            return static_cast<editor::pixel*>(
                guarded_allocate(pixels * sizeof(editor::pixel), what));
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
        const int state = m.state.load(std::memory_order_relaxed);
        if (state == UNUSED || address < m.base || address >= m.base + m.length) continue;
        const uintptr_t block = m.block;
        if (state == PARKED) t.add("a block given back: ");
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
