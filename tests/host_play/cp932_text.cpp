/*
 * Decodes a null-terminated CP932 string to UTF-16 with the Windows code page functions on Windows
 * and with iconv elsewhere; invalid bytes give nothing rather than partial text.
 */
#include "cp932_text.h"

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace play {

#ifdef _WIN32

// The system's own code page tables, as the editor would use them.
std::optional<std::u16string> decode_cp932(const char* bytes) {
    const int length = int(std::strlen(bytes));
    // Empty input returns early, because a zero length makes the size query fail.
    if (length == 0) return std::u16string();
    // Without a buffer, this call only counts the UTF-16 units.
    const int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::vector<wchar_t> text(static_cast<size_t>(units));
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, length, text.data(), units);
    return std::u16string(text.begin(), text.end());
}

#else

std::optional<std::u16string> decode_cp932(const char* bytes) {
    iconv_t converter = iconv_open("UTF-16LE", "CP932");
    if (converter == iconv_t(-1)) return std::nullopt;
    std::string in(bytes);
    // A CP932 character of one or two bytes becomes one two-byte unit, so twice the input length
    // is enough.
    std::vector<char> out(in.size() * 2 + 2);
    char* in_at = in.data();
    size_t in_left = in.size();
    char* out_at = out.data();
    size_t out_left = out.size();
    const size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    iconv_close(converter);
    if (done == size_t(-1) || in_left != 0) return std::nullopt;
    std::u16string text;
    // iconv wrote little-endian pairs.
    for (const char* p = out.data(); p < out_at; p += 2)
        text.push_back(char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8));
    return text;
}

#endif

}  // namespace play
