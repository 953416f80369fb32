// Reads the editor's narrow strings the way a Japanese Windows system shows
// them: as code page 932 (Shift_JIS) bytes.
#pragma once

#include <optional>
#include <string>

namespace play {

// The UTF-16 text of the null-terminated CP932 string `bytes`, or nothing
// when the bytes are not valid CP932.
std::optional<std::u16string> decode_cp932(const char* bytes);

}  // namespace play
