/*
 * Supplies the KERNEL32 and msvcrt functions a loaded 32-bit Windows module imports, and gives
 * each imported name the address the module will call. bind_import looks the name up in the
 * imports table. A known function gets a 16-byte stub that bumps the calling thread's counter in
 * its thread block through %fs and then jumps to the function. A data import gets the data's
 * address, and an unknown name gets a stub that calls missing_import, which stops the run.
 * serve_module must come before any import that reads the module. begin_phase moves the per-thread
 * and finished-worker counts into finished_counts under the ending phase's name, and switches the
 * heap's session mode that drives the allocation-failure settings.
 */
#include "windows_imports.h"

#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "guarded_memory.h"
#include "loader_stop.h"
#include "pe_image.h"
#include "thread_block.h"

namespace pe {

namespace {

// Entry points the module calls: Windows code promises 4-byte stack
// alignment only, so each one realigns its own.
#define WINAPI __attribute__((stdcall, force_align_arg_pointer))
// cdecl leaves popping the arguments to the caller, as msvcrt's exports do; WINAPI's stdcall has
// the callee pop them, as KERNEL32's do.
#define CRTAPI __attribute__((cdecl, force_align_arg_pointer))

using BOOL = int;
using DWORD = uint32_t;
using HANDLE = void*;
using wchar16 = uint16_t;

// Win32 error codes stored through set_last_error, which the module reads back with GetLastError.
constexpr DWORD ERROR_INVALID_HANDLE = 6, ERROR_INVALID_PARAMETER = 87, ERROR_TOO_MANY_POSTS = 298,
                ERROR_MOD_NOT_FOUND = 126, ERROR_PROC_NOT_FOUND = 127;
// WAIT_TIMEOUT answers a zero-timeout wait on an empty semaphore; INFINITE is the only nonzero
// timeout WaitForSingleObject accepts.
constexpr DWORD WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 0x102, INFINITE = 0xFFFFFFFF;
// The value stored in the thread block's errno when an allocation fails; ms_errno hands the module
// its address.
constexpr int MS_ENOMEM = 12;

// Set by serve_module; every function below that dereferences it needs that call first.
image* module = nullptr;
// Matched without regard to case against the base name given to GetModuleHandle or LoadLibraryA.
std::string module_file_name;

// The last error lives in the thread block, so each worker thread keeps its own, as on Windows.
void set_last_error(DWORD e) { current_thread_block().last_error = e; }

// ASCII case-insensitive equality; each char goes through uint8_t because tolower of a negative
// char value is undefined.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// Truncates each 16-bit unit to a char. Any unit of 0x80 or more stops the run, so only ASCII
// names get through.
std::string narrow(const wchar16* w) {
    std::string s;
    for (; *w != 0; ++w) {
        if (*w >= 0x80) stop("a module name outside ASCII");
        s += char(*w);
    }
    return s;
}

// Counts 16-bit units up to the terminator, independent of the host's wchar_t.
size_t ms_wcslen_of(const wchar16* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// ---- KERNEL32: critical sections, as 24-byte records the module owns.

struct critical_section {
    // The record lives in the module's memory, so field order and sizes must stay as they are.
    // Only lock_count, recursion_count and owning_thread are touched here, and the lock itself
    // rests on owning_thread alone: 0 when free, else the owner's thread id.
    uint32_t debug_info;
    int32_t lock_count;
    int32_t recursion_count;
    uint32_t owning_thread;
    uint32_t lock_semaphore;
    uint32_t spin_count;
};

// Zeroes the record and sets lock_count to -1, the free value Windows uses; no host object is
// created, so nothing needs freeing later.
void WINAPI InitializeCriticalSection(critical_section* cs) {
    *cs = critical_section{};
    cs->lock_count = -1;
}
// No host resource backs the section, so the only work is to stop the run if a thread still holds
// it.
void WINAPI DeleteCriticalSection(critical_section* cs) {
    if (cs->recursion_count != 0) stop("DeleteCriticalSection of a section still held");
}
// Recursive: an owner re-entering only bumps recursion_count. Any other thread spins, yielding,
// until owning_thread goes from 0 to its id. atomic_ref is needed because the field is a plain
// word in module memory.
void WINAPI EnterCriticalSection(critical_section* cs) {
    const uint32_t me = current_thread_block().thread_id;
    std::atomic_ref<uint32_t> owner(cs->owning_thread);
    if (owner.load() == me) {
        ++cs->recursion_count;
        return;
    }
    // On failure compare_exchange_weak writes the current owner into free, so free is reset to 0
    // before every retry.
    for (uint32_t free = 0; !owner.compare_exchange_weak(free, me); free = 0) sched_yield();
    // Written only after the exchange succeeds, so only the owner ever changes recursion_count.
    cs->recursion_count = 1;
}
// Stops unless the caller owns the section. The last Leave stores 0 atomically, which is what lets
// a spinning Enter win.
void WINAPI LeaveCriticalSection(critical_section* cs) {
    if (cs->owning_thread != current_thread_block().thread_id || cs->recursion_count <= 0)
        stop("LeaveCriticalSection of a section this thread does not hold");
    if (--cs->recursion_count == 0) std::atomic_ref<uint32_t>(cs->owning_thread).store(0);
}

// ---- KERNEL32: semaphores, the only kernel objects the module makes.

struct semaphore {
    // Tag that as_semaphore checks to tell this file's semaphore handles apart from other handles.
    uint32_t magic = 0x53454D41;
    // Atomic because ReleaseSemaphore and WaitForSingleObject may race on different worker
    // threads.
    std::atomic<int32_t> count;
    int32_t maximum;
};
// Read by WaitForSingleObject: with a count of 1, an infinite wait on an empty semaphore stops the
// run instead of spinning.
std::atomic<int> running_threads{1};

// A handle is accepted only if it is non-null and starts with the tag; anything else yields null,
// and callers turn that into ERROR_INVALID_HANDLE or a stop.
semaphore* as_semaphore(HANDLE h) {
    auto* s = static_cast<semaphore*>(h);
    return s != nullptr && s->magic == 0x53454D41 ? s : nullptr;
}

// Only anonymous semaphores without attributes are served. Counts Windows rejects, such as initial
// 3 with maximum 2, fail with ERROR_INVALID_PARAMETER and a null handle.
HANDLE WINAPI CreateSemaphoreW(void* attributes, int32_t initial, int32_t maximum,
                               const wchar16* name) {
    if (attributes != nullptr || name != nullptr)
        stop("CreateSemaphoreW with attributes or a name");
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* s = new semaphore;
    s->count = initial;
    s->maximum = maximum;
    return s;
}
// Adds release with a compare-exchange loop. A failed exchange reloads now, so the limit check is
// redone against the fresh count. Example: maximum 4, count 3, release 2: 2 > 4 - 3, so the call
// fails with ERROR_TOO_MANY_POSTS. previous receives the count from before the add.
BOOL WINAPI ReleaseSemaphore(HANDLE h, int32_t release, int32_t* previous) {
    semaphore* s = as_semaphore(h);
    if (s == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return 0;
    }
    int32_t now = s->count.load();
    do {
        // Written as maximum - now rather than now + release so that a huge release cannot
        // overflow int32 before the comparison.
        if (release <= 0 || release > s->maximum - now) {
            set_last_error(release <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return 0;
        }
    } while (!s->count.compare_exchange_weak(now, now + release));
    if (previous != nullptr) *previous = now;
    return 1;
}
// Takes one unit with a compare-exchange. On an empty count it returns WAIT_TIMEOUT for 0 ms,
// yields and retries for INFINITE, and stops for any other timeout.
DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    semaphore* s = as_semaphore(h);
    if (s == nullptr) stop("WaitForSingleObject on a handle that is no semaphore");
    for (;;) {
        int32_t now = s->count.load();
        if (now > 0 && s->count.compare_exchange_weak(now, now - 1)) return WAIT_OBJECT_0;
        // A lost exchange while units remain retries at once, without yielding.
        if (now > 0) continue;
        if (milliseconds == 0) return WAIT_TIMEOUT;
        if (milliseconds != INFINITE)
            stop("WaitForSingleObject with a timeout of %u ms", milliseconds);
        if (running_threads.load() == 1)
            stop("WaitForSingleObject would wait forever: no other thread");
        sched_yield();
    }
}
// Semaphores are the only handles this file makes, so any other handle fails with
// ERROR_INVALID_HANDLE.
BOOL WINAPI CloseHandle(HANDLE h) {
    semaphore* s = as_semaphore(h);
    if (s == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The tag is cleared before the delete so that as_semaphore rejects this handle from then on.
    s->magic = 0;
    delete s;
    return 1;
}

// ---- KERNEL32: modules. The module itself is the only one loaded; the
// shared runtime DLLs it asks after are not there, as on a user's system.

HANDLE module_handle(const std::string& name) {
    // Strips any directory with either slash: "C:\dir\Foo.DLL" becomes "Foo.DLL", which then
    // matches module_file_name without regard to case.
    const size_t slash = name.find_last_of("\\/");
    const std::string base_name = slash == std::string::npos ? name : name.substr(slash + 1);
    if (same_name(base_name, module_file_name))
        return reinterpret_cast<HANDLE>(uintptr_t(module->base()));
    set_last_error(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
// A null name asks for the program's own image, which this loader does not have.
HANDLE WINAPI GetModuleHandleA(const char* name) {
    if (name == nullptr) stop("GetModuleHandleA(NULL): the loader has no program image");
    return module_handle(name);
}
HANDLE WINAPI GetModuleHandleW(const wchar16* name) {
    if (name == nullptr) stop("GetModuleHandleW(NULL): the loader has no program image");
    return module_handle(narrow(name));
}
// Any other library reads as absent and fails with ERROR_MOD_NOT_FOUND, set by module_handle.
HANDLE WINAPI LoadLibraryA(const char* name) {
    if (name == nullptr) stop("LoadLibraryA(NULL)");
    if (module_handle(name) != nullptr) stop("LoadLibraryA of the module itself");
    return nullptr;  // ERROR_MOD_NOT_FOUND, set by module_handle
}
// The module's base is the only module handle; any other handle fails with ERROR_INVALID_HANDLE.
BOOL WINAPI FreeLibrary(HANDLE h) {
    if (h == reinterpret_cast<HANDLE>(uintptr_t(module->base())))
        stop("FreeLibrary of the module itself");
    set_last_error(ERROR_INVALID_HANDLE);
    return 0;
}
// Exports are looked up only in the module itself, identified by its base address.
void* WINAPI GetProcAddress(HANDLE h, const char* name) {
    if (h != reinterpret_cast<HANDLE>(uintptr_t(module->base()))) {
        set_last_error(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // In the Win32 convention a name pointer of 0xFFFF or less carries an ordinal, not a string.
    if (uintptr_t(name) <= 0xFFFF) stop("GetProcAddress by ordinal");
    // The result is a 32-bit address in the module; 0 means not found, and the call then returns
    // null with ERROR_PROC_NOT_FOUND.
    const uint32_t address = module->export_address(name);
    if (address == 0) set_last_error(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<void*>(uintptr_t(address));
}

// ---- KERNEL32: threads, errors, TLS slots.

DWORD WINAPI GetCurrentThreadId() { return current_thread_block().thread_id; }
DWORD WINAPI GetLastError() { return current_thread_block().last_error; }
void WINAPI SetLastError(DWORD e) { set_last_error(e); }
void WINAPI Sleep(DWORD milliseconds) {
    // Splits milliseconds into seconds and nanoseconds: 1500 becomes {1, 500000000}.
    const timespec t{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Guards tls_slot_taken, which every thread shares; the slot values themselves live in each
// thread's block.
std::mutex tls_slots_lock;
bool tls_slot_taken[TLS_SLOTS] = {};

// Takes the lowest free index and clears the calling thread's value for it.
DWORD WINAPI TlsAlloc() {
    std::lock_guard<std::mutex> hold(tls_slots_lock);
    for (int i = 0; i < TLS_SLOTS; ++i)
        if (!tls_slot_taken[i]) {
            tls_slot_taken[i] = true;
            current_thread_block().tls_slots[i] = 0;
            return DWORD(i);
        }
    // Returned when all TLS_SLOTS indexes are taken.
    return 0xFFFFFFFF;  // TLS_OUT_OF_INDEXES
}
// Fails with ERROR_INVALID_PARAMETER for an index out of range or not currently allocated.
BOOL WINAPI TlsFree(DWORD i) {
    std::lock_guard<std::mutex> hold(tls_slots_lock);
    if (i >= TLS_SLOTS || !tls_slot_taken[i]) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    tls_slot_taken[i] = false;
    current_thread_block().tls_slots[i] = 0;
    return 1;
}
void* WINAPI TlsGetValue(DWORD i) {
    if (i >= TLS_SLOTS) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Windows clears the last error on success: a null value is told from
    // a failure by it.
    set_last_error(0);
    return reinterpret_cast<void*>(uintptr_t(current_thread_block().tls_slots[i]));
}
BOOL WINAPI TlsSetValue(DWORD i, void* value) {
    if (i >= TLS_SLOTS) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Values are kept as 32 bits, the width of the module's pointers.
    current_thread_block().tls_slots[i] = uint32_t(uintptr_t(value));
    return 1;
}

// ---- KERNEL32: memory of the image (the runtime's relocation pass).

struct memory_basic_information {
    // Mirrors the 32-bit MEMORY_BASIC_INFORMATION: seven 32-bit fields in Windows' order.
    uint32_t base_address, allocation_base, allocation_protect, region_size, state, protect, type;
};

// Reports the run of pages from the one holding address that share its protection. Example: for
// 0x10001234, with 0x10001000 and 0x10002000 alike and 0x10003000 different, base_address is
// 0x10001000 and region_size is 0x2000.
size_t WINAPI VirtualQuery(const void* address, memory_basic_information* info, size_t length) {
    const uint32_t a = uint32_t(uintptr_t(address));
    if (!module->contains(a)) stop("VirtualQuery of 0x%08x, outside the module", a);
    if (length < sizeof(memory_basic_information)) {
        set_last_error(24);  // ERROR_BAD_LENGTH
        return 0;
    }
    const uint32_t page = a & ~0xFFFu, protection = module->page_protection(a);
    uint32_t end = page;
    while (module->contains(end) && module->page_protection(end) == protection) end += 0x1000;
    *info = {page,       module->base(),          0x80 /* PAGE_EXECUTE_WRITECOPY */,
             end - page, 0x1000 /* MEM_COMMIT */, protection,
             0x1000000 /* MEM_IMAGE */};
    return sizeof(memory_basic_information);
}
// change_protection returns the previous protection, and 0 when it refuses the change, which stops
// the run. A null old fails with ERROR_NOACCESS before anything changes.
BOOL WINAPI VirtualProtect(void* address, size_t size, DWORD protection, DWORD* old) {
    const uint32_t a = uint32_t(uintptr_t(address));
    if (!module->contains(a)) stop("VirtualProtect of 0x%08x, outside the module", a);
    if (old == nullptr) {
        set_last_error(998);  // ERROR_NOACCESS
        return 0;
    }
    const uint32_t before = module->change_protection(a, uint32_t(size), protection);
    if (before == 0) stop("VirtualProtect to 0x%x at 0x%08x", protection, a);
    *old = before;
    return 1;
}

// ---- KERNEL32: code pages. The system is a Japanese Windows: the ANSI
// code page is 932. Only ASCII text is converted; anything else stops.

bool ansi_code_page(uint32_t cp) { return cp == 0 || cp == 3 || cp == 932; }

// Reports the lead-byte ranges of code page 932, even though the conversions below accept only
// ASCII.
BOOL WINAPI IsDBCSLeadByteEx(uint32_t cp, uint8_t byte) {
    if (!ansi_code_page(cp)) stop("IsDBCSLeadByteEx for code page %u", cp);
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
// A negative length means the text ends at its null, and the null is counted: "ab" gives n = 3. A
// room of 0 asks only for the size, so nothing is written. Each byte is widened without sign
// extension.
int WINAPI MultiByteToWideChar(uint32_t cp, DWORD flags, const char* text, int length, wchar16* out,
                               int room) {
    if (!ansi_code_page(cp) || flags != 0)
        stop("MultiByteToWideChar for code page %u, flags %u", cp, flags);
    const int n = length < 0 ? int(std::strlen(text)) + 1 : length;
    for (int i = 0; i < n; ++i)
        if (uint8_t(text[i]) >= 0x80) stop("MultiByteToWideChar of text outside ASCII");
    if (room == 0) return n;
    if (room < n) {
        set_last_error(122);  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    for (int i = 0; i < n; ++i) out[i] = uint8_t(text[i]);
    return n;
}
// Same rules as MultiByteToWideChar. ASCII always converts exactly, so default_char is never
// needed and used_default is always set to 0.
int WINAPI WideCharToMultiByte(uint32_t cp, DWORD flags, const wchar16* text, int length, char* out,
                               int room, const char* default_char, BOOL* used_default) {
    if (!ansi_code_page(cp) || flags != 0)
        stop("WideCharToMultiByte for code page %u, flags %u", cp, flags);
    int n = length;
    if (length < 0) n = int(ms_wcslen_of(text)) + 1;  // with the terminating null
    for (int i = 0; i < n; ++i)
        if (text[i] >= 0x80) stop("WideCharToMultiByte of text outside ASCII");
    (void)default_char;
    if (used_default != nullptr) *used_default = 0;
    if (room == 0) return n;
    if (room < n) {
        set_last_error(122);
        return 0;
    }
    for (int i = 0; i < n; ++i) out[i] = char(text[i]);
    return n;
}

// ---- msvcrt: the heap. Every block lies against a no-access page
// (guarded_memory.h): ending exactly where it begins, or in the other mode
// beginning exactly where it ends, so that the module's first byte outside
// a block faults. (Blocks ending at the page start wherever their size puts
// them; msvcrt's start 8-byte aligned, and the module must not rely on more
// than 1 where a block of a size not a multiple of 8 is concerned.)

struct heap_state {
    // Held for every field below; heap_allocate keeps it across the guarded allocation too.
    std::mutex lock;
    heap_figures figures;
    // Compared against session_allocations, which counts only allocations made while in_session.
    unsigned fail_from = 0;  // 0: never
    unsigned session_allocations = 0;
    bool in_session = false;
    // Set by refuse_allocations; it makes every allocation fail, in any phase.
    bool refusing = false;
    // Counts refusals from either setting, but not failures of the guarded allocator itself.
    unsigned refused = 0;
} the_heap;

// One allocation as the module sees it; null (and errno ENOMEM) when the
// run makes it fail.
void* heap_allocate(size_t size) {
    // Every call counts in figures.allocations, even one that is then refused.
    std::lock_guard<std::mutex> hold(the_heap.lock);
    ++the_heap.figures.allocations;
    // The && short-circuits, so session_allocations grows only in a session with fail_from set.
    // With fail_from 3, the first two session allocations succeed and the third and all later ones
    // fail.
    const bool failing = the_heap.in_session && the_heap.fail_from != 0 &&
                         ++the_heap.session_allocations >= the_heap.fail_from;
    if (failing || the_heap.refusing) {
        ++the_heap.refused;
        current_thread_block().errno_value = MS_ENOMEM;
        return nullptr;
    }
    // An allocator failure also sets ENOMEM, but it does not count in refused.
    void* p = try_guarded_allocate(size, "a block of the module's heap");
    if (p == nullptr) {
        current_thread_block().errno_value = MS_ENOMEM;
        return nullptr;
    }
    // in_use and peak count the requested bytes, not whole guarded pages.
    the_heap.figures.in_use += size;
    if (the_heap.figures.in_use > the_heap.figures.peak)
        the_heap.figures.peak = the_heap.figures.in_use;
    return p;
}

// Stops the run for any pointer that is_guarded_block does not recognise, naming the call that
// passed it.
size_t heap_block_size(void* p, const char* call) {
    if (!is_guarded_block(p))
        stop("%s of 0x%08x, which malloc did not give", call, uint32_t(uintptr_t(p)));
    return guarded_size(p);
}

// Freeing null does nothing, as in C. The size is read before the heap lock is taken, and in_use
// goes down by the requested size.
void heap_release(void* p) {
    if (p == nullptr) return;
    const size_t size = heap_block_size(p, "free");
    std::lock_guard<std::mutex> hold(the_heap.lock);
    the_heap.figures.in_use -= size;
    guarded_release(p);
}

void* CRTAPI ms_malloc(size_t size) { return heap_allocate(size); }
// count > SIZE_MAX / size holds exactly when count * size would not fit. Such a call sets ENOMEM
// without counting as an allocation.
void* CRTAPI ms_calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        current_thread_block().errno_value = MS_ENOMEM;
        return nullptr;
    }
    // Counts as one allocation, and the block is zeroed only after it succeeds.
    void* p = heap_allocate(count * size);
    if (p != nullptr) std::memset(p, 0, count * size);
    return p;
}
void CRTAPI ms_free(void* p) { heap_release(p); }
// A null p acts as malloc, and size 0 frees p and returns null. Otherwise the data always moves to
// a new guarded block holding min(old, new) bytes, so any stale pointer the module keeps hits
// released memory.
void* CRTAPI ms_realloc(void* p, size_t size) {
    if (p == nullptr) return heap_allocate(size);
    if (size == 0) {
        heap_release(p);
        return nullptr;
    }
    const size_t old_size = heap_block_size(p, "realloc");
    void* q = heap_allocate(size);
    if (q == nullptr) return nullptr;  // the old block stays
    std::memcpy(q, p, std::min<size_t>(old_size, size));
    heap_release(p);
    return q;
}

// ---- msvcrt: strings and memory, as the C standard defines them.

int CRTAPI ms_atoi(const char* s) { return std::atoi(s); }
// Each wrapper gives the module CRTAPI's stack realignment around the host's function, instead of
// binding the host function directly.
void* CRTAPI ms_memcpy(void* d, const void* s, size_t n) { return std::memcpy(d, s, n); }
void* CRTAPI ms_memset(void* d, int c, size_t n) { return std::memset(d, c, n); }
const char* CRTAPI ms_strchr(const char* s, int c) { return std::strchr(s, c); }
int CRTAPI ms_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
size_t CRTAPI ms_strlen(const char* s) { return std::strlen(s); }
int CRTAPI ms_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
// Counts 16-bit units through ms_wcslen_of.
size_t CRTAPI ms_wcslen(const wchar16* s) { return ms_wcslen_of(s); }

// ---- msvcrt: the C locale, the only one a plug-in starts with.

int ms_mb_cur_max = 1;
// msvcrt's struct lconv: ten strings, then eight chars.
struct ms_lconv {
    // CHAR_MAX in the eight char fields means "not available", as the C standard's "C" locale
    // specifies; the decimal point is the only non-empty string.
    const char* strings[10];
    char values[8];
} c_locale_conventions = {
    {".", "", "", "", "", "", "", "", "", ""},
    {CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX}};
// Every call returns the same static record.
ms_lconv* CRTAPI ms_localeconv() { return &c_locale_conventions; }
// A category outside 0..5 yields null. A null or "C" locale answers "C", and any other locale
// stops the run.
const char* CRTAPI ms_setlocale(int category, const char* locale) {
    if (category < 0 || category > 5) return nullptr;
    if (locale == nullptr || std::strcmp(locale, "C") == 0) return "C";
    stop("setlocale(%d, \"%s\"): only the C locale is served", category, locale);
}

// ---- msvcrt: the three standard streams (32-byte FILE records), of which
// the module may write to standard output and standard error.

uint8_t ms_iob[3][32];

// The module passes the address of one of the three _iob records, so the stream is recognised by
// address alone and the record's bytes are never read. Row 0 and any other pointer stop the run.
FILE* stream_of(void* f) {
    if (f == ms_iob[1]) return stdout;
    if (f == ms_iob[2]) return stderr;
    stop("the module writes to a stream other than standard output or error");
}
int CRTAPI ms_fputc(int c, void* f) { return std::fputc(c, stream_of(f)); }
int CRTAPI ms_fputs(const char* s, void* f) { return std::fputs(s, stream_of(f)); }
size_t CRTAPI ms_fwrite(const void* p, size_t size, size_t count, void* f) {
    return std::fwrite(p, size, count, stream_of(f));
}
int CRTAPI ms_vfprintf(void* f, const char* format, va_list args) {
    // Both systems pass a 32-bit va_list as a pointer to the arguments.
    return std::vfprintf(stream_of(f), format, args);
}
// Any call stops the run, with the error number in the message.
const char* CRTAPI ms_strerror(int e) { stop("strerror(%d) (the module reports a failure)", e); }

// ---- msvcrt: the runtime's start and end.

int* CRTAPI ms_errno() { return &current_thread_block().errno_value; }
// Calls each non-null function pointer in [begin, end) in order, the way msvcrt runs its
// initializer tables.
void CRTAPI ms_initterm(void (**begin)(), void (**end)()) {
    for (; begin < end; ++begin)
        if (*begin != nullptr) (*begin)();
}
// The code is printed after "R60" in two digits: code 8 gives "R6008".
[[noreturn]] void CRTAPI ms_amsg_exit(int code) {
    stop("the module's runtime ended the process: runtime error R60%02d", code);
}
[[noreturn]] void CRTAPI ms_abort() { stop("the module called abort()"); }

// msvcrt's numbered locks, recursive like critical sections.
critical_section crt_locks[64];
// call_once initialises all 64 sections on the first _lock from any thread, even when several
// threads arrive together.
std::once_flag crt_locks_made;
void CRTAPI ms_lock(int n) {
    if (n < 0 || n >= 64) stop("_lock(%d)", n);
    std::call_once(crt_locks_made, [] {
        for (auto& cs : crt_locks) InitializeCriticalSection(&cs);
    });
    EnterCriticalSection(&crt_locks[n]);
}
// Checks the range as _lock does; LeaveCriticalSection stops the run if the caller does not hold
// lock n.
void CRTAPI ms_unlock(int n) {
    if (n < 0 || n >= 64) stop("_unlock(%d)", n);
    LeaveCriticalSection(&crt_locks[n]);
}

// ---- The table of imports.

struct import_entry {
    // Written in lower case, because bind_import lowers the requested DLL name before comparing.
    const char* dll;
    const char* name;
    void* address;
    // For data entries, bind_import returns the variable's address itself, with no stub and no
    // counting.
    bool data;  // bound to the data itself, not called
};

// K binds a function under its own identifier; C and D take the msvcrt export name separately.
#define K(f) \
    { "kernel32.dll", #f, reinterpret_cast<void*>(&f), false }
#define C(name, f) \
    { "msvcrt.dll", name, reinterpret_cast<void*>(&f), false }
#define D(name, v) \
    { "msvcrt.dll", name, reinterpret_cast<void*>(&v), true }

// Searched linearly by bind_import, so entry order does not matter.
const import_entry imports[] = {
    K(CloseHandle),
    K(CreateSemaphoreW),
    K(DeleteCriticalSection),
    K(EnterCriticalSection),
    K(FreeLibrary),
    K(GetCurrentThreadId),
    K(GetLastError),
    K(GetModuleHandleA),
    K(GetModuleHandleW),
    K(GetProcAddress),
    K(InitializeCriticalSection),
    K(IsDBCSLeadByteEx),
    K(LeaveCriticalSection),
    K(LoadLibraryA),
    K(MultiByteToWideChar),
    K(ReleaseSemaphore),
    K(SetLastError),
    K(Sleep),
    K(TlsAlloc),
    K(TlsFree),
    K(TlsGetValue),
    K(TlsSetValue),
    K(VirtualProtect),
    K(VirtualQuery),
    K(WaitForSingleObject),
    K(WideCharToMultiByte),
    D("__mb_cur_max", ms_mb_cur_max),
    C("_amsg_exit", ms_amsg_exit),
    C("_errno", ms_errno),
    C("_initterm", ms_initterm),
    D("_iob", ms_iob),
    C("_lock", ms_lock),
    C("_unlock", ms_unlock),
    C("abort", ms_abort),
    C("atoi", ms_atoi),
    C("calloc", ms_calloc),
    C("fputc", ms_fputc),
    C("fputs", ms_fputs),
    C("free", ms_free),
    C("fwrite", ms_fwrite),
    C("localeconv", ms_localeconv),
    C("malloc", ms_malloc),
    C("memcpy", ms_memcpy),
    C("memset", ms_memset),
    C("realloc", ms_realloc),
    C("setlocale", ms_setlocale),
    C("strchr", ms_strchr),
    C("strcmp", ms_strcmp),
    C("strerror", ms_strerror),
    C("strlen", ms_strlen),
    C("strncmp", ms_strncmp),
    C("vfprintf", ms_vfprintf),
    C("wcslen", ms_wcslen),
};

// ---- Counting entries and traps: 16 bytes of code per bound import.

struct bound_import {
    // The DLL name is kept as the module spelled it; this string also forms the keys of
    // finished_counts.
    std::string label;  // DLL!name
    // False when the import was bound to a trap.
    bool known;
};
// Position i in bound is also stub slot i and counter import_calls[i], so entries are only ever
// appended.
std::vector<bound_import> bound;
// Calls of each bound import made on worker threads that have finished,
// in the current phase (a thread's own counts live in its thread block).
uint32_t worker_counts[MAX_IMPORTS];
// Guards worker_counts against workers finishing while begin_phase reads and clears it.
std::mutex worker_counts_lock;
// Keyed "phase DLL!name" for the calling thread and "phase-worker DLL!name" for workers.
std::map<std::string, unsigned> finished_counts;
phase current_phase = phase::attach;
uint8_t* stub_page = nullptr;
// One page of 16-byte slots holds at most 256 stubs; MAX_IMPORTS may cap the count lower.
constexpr size_t STUB_SIZE = 16, STUB_ROOM = 4096;

// Receives the index pushed by a trap stub as its cdecl argument, just above the call's return
// address.
[[noreturn]] void CRTAPI missing_import(uint32_t index) {
    stop("the module called %s, which the loader does not provide", bound[index].label.c_str());
}

// The trap stub is push imm32 (5 bytes) then call rel32 (5 bytes). The counting stub is an
// fs-relative lock incl (8 bytes) then jmp rel32 (5 bytes). The jmp leaves the module's return
// address in place, so the target returns straight to the module. %fs must point at the calling
// thread's thread_block.
uint32_t make_stub(uint32_t index, uint32_t target, bool trap) {
    if (stub_page == nullptr) {
        void* p = mmap(nullptr, STUB_ROOM, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) stop("no memory for import entries");
        stub_page = static_cast<uint8_t*>(p);
    }
    // Checked before the first byte of slot index is written.
    if ((index + 1) * STUB_SIZE > STUB_ROOM || index >= MAX_IMPORTS) stop("too many imports");
    uint8_t* s = stub_page + index * STUB_SIZE;
    const uint32_t here = uint32_t(uintptr_t(s));
    auto put32 = [](uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); };
    if (trap) {
        s[0] = 0x68;  // push index
        put32(s + 1, index);
        s[5] = 0xE8;  // call missing_import
        // A rel32 counts from the end of its instruction: the call ends at here + 10, and the jmp
        // below at here + 13.
        put32(s + 6, target - (here + 10));
    } else {
        s[0] = 0xF0;  // lock incl %fs:import_calls[index], the calling thread's count
        s[1] = 0x64;
        s[2] = 0xFF;
        s[3] = 0x05;
        // The counter's fs offset: import_calls' place in thread_block plus 4 bytes per index.
        put32(s + 4, uint32_t(offsetof(thread_block, import_calls) + 4 * index));
        s[8] = 0xE9;  // jmp target
        put32(s + 9, target - (here + 13));
    }
    return here;
}

}  // namespace

// phase::count and any other value give "?".
const char* phase_name(phase p) {
    switch (p) {
    case phase::attach: return "attach";
    case phase::session: return "session";
    case phase::detach: return "detach";
    default: return "?";
    }
}

// The new entry's index is bound.size() read before the push_back, so index, stub slot and counter
// agree. The DLL name is lowered ("KERNEL32.dll" matches "kernel32.dll"), but the function name
// must match exactly.
uint32_t bind_import(const std::string& dll, const std::string& name) {
    const uint32_t index = uint32_t(bound.size());
    std::string lower_dll = dll;
    for (char& c : lower_dll) c = char(std::tolower(uint8_t(c)));
    for (const import_entry& e : imports)
        if (lower_dll == e.dll && name == e.name) {
            if (e.data) return uint32_t(uintptr_t(e.address));
            bound.push_back({dll + "!" + name, true});
            return make_stub(index, uint32_t(uintptr_t(e.address)), false);
        }
    bound.push_back({dll + "!" + name, false});
    return make_stub(index, uint32_t(uintptr_t(&missing_import)), true);
}

// Keeps a pointer to m, so m must outlive every import call that reads the module.
void serve_module(image& m, const std::string& file_name) {
    module = &m;
    module_file_name = file_name;
}

// Adds every bound counter of a worker thread whose module call has returned; it runs on that
// worker before its block is freed.
void add_worker_calls(const thread_block& worker) {
    std::lock_guard<std::mutex> hold(worker_counts_lock);
    for (size_t i = 0; i < bound.size(); ++i) worker_counts[i] += worker.import_calls[i];
}

// For each import, the calling thread's counter is exchanged for 0 and the finished workers'
// totals are cleared, both credited to the ending phase. Example: in attach, 3 calls of
// kernel32.dll!TlsAlloc add 3 to "attach kernel32.dll!TlsAlloc". Must run on the thread that
// attached the module, since only its own counters are read.
void begin_phase(phase next) {
    thread_block& mine = current_thread_block();
    const std::string name = phase_name(current_phase);
    std::lock_guard<std::mutex> hold_workers(worker_counts_lock);
    for (size_t i = 0; i < bound.size(); ++i) {
        // atomic_ref matches the stubs' locked increment, so no call landing between the read and
        // the reset is lost.
        const uint32_t n = std::atomic_ref<uint32_t>(mine.import_calls[i]).exchange(0);
        if (n != 0) finished_counts[name + " " + bound[i].label] += n;
        if (worker_counts[i] != 0)
            finished_counts[name + WORKER_SUFFIX + " " + bound[i].label] += worker_counts[i];
        worker_counts[i] = 0;
    }
    current_phase = next;
    std::lock_guard<std::mutex> hold(the_heap.lock);
    // Switched under the heap lock, so an allocation sees either the old mode or the new one.
    the_heap.in_session = next == phase::session;
}

// Returns a copy; the counts of the phase still running are not included until begin_phase ends
// it.
std::map<std::string, unsigned> call_counts() { return finished_counts; }

heap_figures heap() {
    std::lock_guard<std::mutex> hold(the_heap.lock);
    return the_heap.figures;
}

void refuse_allocations(bool refuse) {
    std::lock_guard<std::mutex> hold(the_heap.lock);
    the_heap.refusing = refuse;
}

unsigned refused_allocations() {
    std::lock_guard<std::mutex> hold(the_heap.lock);
    return the_heap.refused;
}

// An nth of 0 turns session failures off.
void fail_session_allocations_from(unsigned nth) {
    std::lock_guard<std::mutex> hold(the_heap.lock);
    the_heap.fail_from = nth;
}

}  // namespace pe
