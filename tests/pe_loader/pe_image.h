// A 32-bit Windows DLL in memory as the Windows loader leaves it: sections
// mapped with their protections, base relocations applied, every import
// bound by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pe {

// The address an import is bound to, for a DLL and a function name.
using import_binder = std::function<uint32_t(const std::string& dll, const std::string& name)>;

// The module's thread-local storage template and callbacks.
struct tls_directory {
    uint32_t data_begin = 0, data_end = 0;  // the template, addresses in the image
    uint32_t zero_fill = 0;                 // bytes of zeros after the template
    uint32_t index_address = 0;             // where the loader writes the module's index
    std::vector<uint32_t> callbacks;        // run on attach and detach, in this order
};

class image {
public:
    // Maps the DLL at `path`: at its preferred base when `at_preferred_base`,
    // otherwise anywhere else. Stops the run on any fault of the file.
    image(const std::string& path, bool at_preferred_base);
    image(const image&) = delete;
    image& operator=(const image&) = delete;
    ~image();

    // Applies the base relocations for where the image was mapped.
    void relocate();
    // Binds every import by name through `binder`; imports by ordinal stop the run.
    void bind_imports(const import_binder& binder);
    // Gives every section the protection its flags ask for.
    void protect_sections();

    uint32_t base() const { return base_; }
    uint32_t preferred_base() const { return preferred_base_; }
    uint32_t size() const { return size_; }
    uint32_t entry_point() const;  // 0 when the image has none
    bool contains(uint32_t address) const { return address - base_ < size_; }
    tls_directory tls() const;
    // The address of the export `name`, or 0.
    uint32_t export_address(const std::string& name) const;

    // Windows page protection (PAGE_*) of the page holding `address`.
    uint32_t page_protection(uint32_t address) const;
    // Changes the protection of the pages of [address, address + size);
    // returns the old protection of the first page, or 0 when the range
    // leaves the image or the protection is not one Windows knows.
    uint32_t change_protection(uint32_t address, uint32_t size, uint32_t protection);

private:
    template <class T>
    T* at(uint32_t rva) const;
    uint32_t directory_rva(int index, uint32_t* size = nullptr) const;

    std::vector<uint8_t> file_;
    uint32_t base_ = 0, preferred_base_ = 0, size_ = 0;
    uint32_t nt_offset_ = 0, section_count_ = 0, section_table_ = 0;
    std::vector<uint32_t> page_protections_;
};

}  // namespace pe
