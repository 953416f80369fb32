/*
 * Reads a 32-bit Windows DLL file, checks its MZ, PE and i386 PE32 headers, and copies the headers
 * and each section into an anonymous read-write mapping the size of the image, placed at the
 * preferred base or kept away from it. Later lookups read the mapped headers through at(), which
 * adds base_ to an RVA. page_protections_ holds one Windows protection per page: the constructor
 * fills it, change_protection updates it, and protect_sections applies it. The caller must
 * relocate and bind imports before protect_sections, because after it read-only pages can no
 * longer be written. Faults found in the file stop the run through stop().
 */
#include "pe_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "loader_stop.h"

namespace pe {

namespace {

// Image size and protections are both kept per 4 KiB page.
constexpr uint32_t PAGE = 0x1000;

// Offsets in the PE32 headers.
constexpr uint32_t OPTIONAL_HEADER = 24;
constexpr uint32_t ENTRY_POINT = OPTIONAL_HEADER + 16;
constexpr uint32_t IMAGE_BASE = OPTIONAL_HEADER + 28;
constexpr uint32_t SIZE_OF_IMAGE = OPTIONAL_HEADER + 56;
constexpr uint32_t SIZE_OF_HEADERS = OPTIONAL_HEADER + 60;
// NumberOfRvaAndSizes; each directory after it is 8 bytes, an RVA and then a size.
constexpr uint32_t DIRECTORY_COUNT = OPTIONAL_HEADER + 92;
constexpr uint32_t DIRECTORIES = OPTIONAL_HEADER + 96;
constexpr int EXPORT_DIRECTORY = 0, IMPORT_DIRECTORY = 1, RELOCATION_DIRECTORY = 5,
              TLS_DIRECTORY = 9;

constexpr uint32_t SECTION_EXECUTE = 0x20000000, SECTION_READ = 0x40000000,
                   SECTION_WRITE = 0x80000000;

// Windows page protections.
constexpr uint32_t PAGE_NOACCESS = 0x01, PAGE_READONLY = 0x02, PAGE_READWRITE = 0x04,
                   PAGE_EXECUTE = 0x10, PAGE_EXECUTE_READ = 0x20, PAGE_EXECUTE_READWRITE = 0x40;

// memcpy allows unaligned fields; the i386 host is little-endian like the file.
uint32_t read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Gives -1 for any value outside these six; change_protection turns that into a refusal.
int posix_protection(uint32_t windows) {
    switch (windows) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return -1;
    }
}

// Write implies read, as on Windows. Example: 0x60000020 (execute and read) gives
// PAGE_EXECUTE_READ.
uint32_t windows_protection(uint32_t flags) {
    const bool x = flags & SECTION_EXECUTE, r = flags & SECTION_READ, w = flags & SECTION_WRITE;
    if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

}  // namespace

// Does no bounds check, so callers must pass RVAs that lie in the mapping; the 32-bit process
// makes base_ a full address.
template <class T>
T* image::at(uint32_t rva) const {
    return reinterpret_cast<T*>(uintptr_t(base_ + rva));
}

image::image(const std::string& path, bool at_preferred_base) {
    std::ifstream in(path, std::ios::binary);
    if (!in) stop("cannot open %s", path.c_str());
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Written as bytes > size - offset so that offset + bytes cannot wrap around 32 bits.
    auto need = [&](uint32_t offset, uint32_t bytes) {
        if (offset > file_.size() || bytes > file_.size() - offset)
            stop("%s is cut short (%u bytes wanted at %u)", path.c_str(), bytes, offset);
    };
    need(0, 64);
    if (file_[0] != 'M' || file_[1] != 'Z') stop("%s is not a Windows image", path.c_str());
    // e_lfanew, the offset of the PE signature.
    nt_offset_ = read32(&file_[0x3C]);
    // 248 bytes: signature, file header and optional header up to sixteen directories.
    need(nt_offset_, DIRECTORIES + 16 * 8);
    const uint8_t* nt = &file_[nt_offset_];
    if (std::memcmp(nt, "PE\0\0", 4) != 0) stop("%s has no PE header", path.c_str());
    // Machine 0x014C, stored little-endian.
    if (nt[4] != 0x4C || nt[5] != 0x01) stop("%s is not an i386 image", path.c_str());
    if (nt[OPTIONAL_HEADER] != 0x0B || nt[OPTIONAL_HEADER + 1] != 0x01)
        stop("%s is not a PE32 image", path.c_str());
    // NumberOfSections (16 bits); each section header is 40 bytes, so this product cannot
    // overflow.
    section_count_ = uint32_t(nt[6] | nt[7] << 8);
    const uint32_t optional_size = uint32_t(nt[20] | nt[21] << 8);
    // The section table starts after the optional header, whose length comes from
    // SizeOfOptionalHeader.
    section_table_ = nt_offset_ + OPTIONAL_HEADER + optional_size;
    need(section_table_, section_count_ * 40);
    preferred_base_ = read32(nt + IMAGE_BASE);
    size_ = read32(nt + SIZE_OF_IMAGE);
    const uint32_t header_size = read32(nt + SIZE_OF_HEADERS);
    // A whole number of pages lets page_protections_ cover the image exactly.
    if (size_ == 0 || size_ % PAGE != 0 || header_size > size_)
        stop("%s has an image size of %u", path.c_str(), size_);

    // Away from the preferred base, the place is the system's choice; should
    // it be the preferred base by chance, a second mapping moves it away.
    void* want = reinterpret_cast<void*>(uintptr_t(preferred_base_));
    void* got;
    // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping; a kernel that ignores
    // the flag may return another address, which the next check catches.
    if (at_preferred_base) {
        got = mmap(want, size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got != MAP_FAILED && got != want)
            stop("the preferred base 0x%08x is taken", preferred_base_);
    } else {
        got = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The second mapping is made before the first is unmapped, so the system cannot hand back
        // the same place.
        if (got == want) {
            void* other =
                mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            munmap(got, size_);
            got = other;
        }
    }
    if (got == MAP_FAILED) stop("cannot map %u bytes for %s", size_, path.c_str());
    base_ = uint32_t(uintptr_t(got));

    // The headers are copied into the mapping, and every later header lookup reads this copy.
    need(0, header_size);
    std::memcpy(at<uint8_t>(0), file_.data(), header_size);
    // Pages outside every section, the headers and any gaps included, stay read-only.
    page_protections_.assign(size_ / PAGE, PAGE_READONLY);
    for (uint32_t i = 0; i < section_count_; ++i) {
        const uint8_t* s = &file_[section_table_ + i * 40];
        const uint32_t virtual_size = read32(s + 8), rva = read32(s + 12);
        const uint32_t raw_size = read32(s + 16), raw_offset = read32(s + 20);
        const uint32_t extent = std::max(virtual_size, raw_size);
        if (rva >= size_ || extent > size_ - rva)
            stop("a section of %s leaves the image", path.c_str());
        // Raw bytes capped at the virtual size; the rest stays zero from the anonymous mapping.
        // Example: virtual 0x1200 and raw 0x1400 copy 0x1200 bytes; virtual 0 and raw 0x800 copy
        // 0x800.
        const uint32_t copied = std::min(raw_size, virtual_size ? virtual_size : raw_size);
        if (copied > 0) {
            need(raw_offset, copied);
            std::memcpy(at<uint8_t>(rva), &file_[raw_offset], copied);
        }
        const uint32_t protection = windows_protection(read32(s + 36));
        const uint32_t span = virtual_size ? virtual_size : raw_size;
        // Rounds up to whole pages. Example: rva 0x1000 and span 0x1801 mark pages 1 and 2. A
        // later section overrides any page it shares with an earlier one.
        for (uint32_t page = rva / PAGE; page < (rva + span + PAGE - 1) / PAGE; ++page)
            page_protections_[page] = protection;
    }
}

image::~image() {
    if (base_ != 0) munmap(reinterpret_cast<void*>(uintptr_t(base_)), size_);
}

// Returns 0 for an index past NumberOfRvaAndSizes and leaves *size untouched; callers take 0 to
// mean the directory is absent.
uint32_t image::directory_rva(int index, uint32_t* size) const {
    const uint8_t* nt = at<uint8_t>(nt_offset_);
    if (uint32_t(index) >= read32(nt + DIRECTORY_COUNT)) return 0;
    if (size != nullptr) *size = read32(nt + DIRECTORIES + index * 8 + 4);
    return read32(nt + DIRECTORIES + index * 8);
}

uint32_t image::entry_point() const {
    const uint32_t rva = read32(at<uint8_t>(nt_offset_) + ENTRY_POINT);
    return rva == 0 ? 0 : base_ + rva;
}

// The delta wraps modulo 2^32, so a lower base also works. Example: preferred 0x10000000 and base
// 0x0F000000 give delta 0xFF000000, and 0x10001234 becomes 0x0F001234.
void image::relocate() {
    const uint32_t delta = base_ - preferred_base_;
    uint32_t size = 0;
    const uint32_t rva = directory_rva(RELOCATION_DIRECTORY, &size);
    // An image at its preferred base needs no relocations at all.
    if (delta == 0) return;
    if (rva == 0) stop("the image cannot move from 0x%08x: it has no relocations", preferred_base_);
    for (uint32_t block = rva; block < rva + size;) {
        const uint32_t page = read32(at<uint8_t>(block)),
                       block_size = read32(at<uint8_t>(block + 4));
        // Each block is an 8-byte header (page RVA, block size) followed by 16-bit entries; a size
        // under 8 would never move on to the next block.
        if (block_size < 8) stop("a relocation block of %u bytes", block_size);
        for (uint32_t e = block + 8; e + 2 <= block + block_size; e += 2) {
            const uint16_t entry = *at<uint16_t>(e);
            // The top 4 bits hold the type, the low 12 bits the offset within the page.
            const uint32_t type = entry >> 12, offset = page + (entry & 0xFFF);
            if (type == 0) continue;  // padding
            if (type != 3)
                stop("relocation type %u at 0x%x (only HIGHLOW is 32-bit)", type, offset);
            if (offset + 4 > size_) stop("a relocation at 0x%x leaves the image", offset);
            uint32_t value;
            std::memcpy(&value, at<uint8_t>(offset), 4);
            value += delta;
            std::memcpy(at<uint8_t>(offset), &value, 4);
        }
        block += block_size;
    }
}

void image::bind_imports(const import_binder& binder) {
    const uint32_t rva = directory_rva(IMPORT_DIRECTORY);
    if (rva == 0) return;
    // Import descriptors are 20 bytes each; a descriptor with neither a name nor an address table
    // ends the list.
    for (uint32_t d = rva;; d += 20) {
        const uint32_t lookup = read32(at<uint8_t>(d)), name = read32(at<uint8_t>(d + 12));
        const uint32_t address_table = read32(at<uint8_t>(d + 16));
        if (name == 0 && address_table == 0) break;
        const std::string dll = at<const char>(name);
        // Without a lookup table the names are read from the address table itself; each slot is
        // read before the same slot is overwritten.
        const uint32_t names = lookup != 0 ? lookup : address_table;
        for (uint32_t i = 0;; ++i) {
            const uint32_t thunk = read32(at<uint8_t>(names + i * 4));
            if (thunk == 0) break;
            // The high bit marks an import by ordinal.
            if (thunk & 0x80000000u)
                stop("%s is imported by ordinal %u", dll.c_str(), thunk & 0xFFFF);
            const std::string function = at<const char>(thunk + 2);  // after the hint
            const uint32_t bound = binder(dll, function);
            std::memcpy(at<uint8_t>(address_table + i * 4), &bound, 4);
        }
    }
}

// Each page is protected separately, because neighbouring pages can differ.
void image::protect_sections() {
    for (uint32_t page = 0; page < size_ / PAGE; ++page)
        if (mprotect(at<uint8_t>(page * PAGE), PAGE, posix_protection(page_protections_[page])) !=
            0)
            stop("cannot protect page 0x%x", page * PAGE);
}

uint32_t image::page_protection(uint32_t address) const {
    // contains() relies on unsigned wrap, so an address below base_ also counts as outside.
    return contains(address) ? page_protections_[(address - base_) / PAGE] : 0;
}

uint32_t image::change_protection(uint32_t address, uint32_t size, uint32_t protection) {
    const int posix = posix_protection(protection);
    if (posix < 0 || !contains(address) || size > base_ + size_ - address) return 0;
    const uint32_t first = (address - base_) / PAGE;
    // Size 0 counts as one byte. Example: base + 0x1FFF with size 2 covers pages 1 and 2.
    const uint32_t last = (address - base_ + (size ? size - 1 : 0)) / PAGE;
    const uint32_t old = page_protections_[first];
    // If mprotect fails, the table is left unchanged.
    if (mprotect(at<uint8_t>(first * PAGE), (last - first + 1) * PAGE, posix) != 0) return 0;
    for (uint32_t p = first; p <= last; ++p) page_protections_[p] = protection;
    return old;
}

// The TLS directory holds absolute addresses, so these values are only valid after relocation.
tls_directory image::tls() const {
    tls_directory t;
    const uint32_t rva = directory_rva(TLS_DIRECTORY);
    if (rva == 0) return t;
    const uint8_t* d = at<uint8_t>(rva);
    t.data_begin = read32(d);
    t.data_end = read32(d + 4);
    t.index_address = read32(d + 8);
    t.zero_fill = read32(d + 16);
    if (const uint32_t list = read32(d + 12); list != 0) {
        if (!contains(list)) stop("the TLS callback list lies outside the image");
        // The callback list is absolute addresses ending at a zero entry.
        for (const uint32_t* c = reinterpret_cast<const uint32_t*>(uintptr_t(list)); *c != 0; ++c)
            t.callbacks.push_back(*c);
    }
    return t;
}

uint32_t image::export_address(const std::string& name) const {
    uint32_t size = 0;
    const uint32_t rva = directory_rva(EXPORT_DIRECTORY, &size);
    if (rva == 0) return 0;
    const uint8_t* d = at<uint8_t>(rva);
    const uint32_t count = read32(d + 24), functions = read32(d + 28);
    const uint32_t names = read32(d + 32), ordinals = read32(d + 36);
    // Exports are found by a linear search of the name table; the ordinal at the same index
    // selects the entry in the function table.
    for (uint32_t i = 0; i < count; ++i)
        if (name == at<const char>(read32(at<uint8_t>(names + i * 4)))) {
            const uint16_t ordinal = *at<uint16_t>(ordinals + i * 2);
            const uint32_t function = read32(at<uint8_t>(functions + ordinal * 4u));
            // An RVA inside the export directory points to a forwarder string, not to code.
            if (function >= rva && function < rva + size)
                stop("export %s is forwarded", name.c_str());
            return base_ + function;
        }
    return 0;
}

}  // namespace pe
