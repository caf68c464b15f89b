// Strict conversion from the Korean code page 949 (with its unified Hangul extension) to UTF-8,
// through the C library's converter: any invalid or cut-off sequence fails the whole text.
// Pure; any thread (each call opens its own converter).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireudam::office {

// The UTF-8 text of `bytes`, or none when they are not valid code page 949 throughout.
std::optional<std::string> cp949_to_utf8(std::string_view bytes);

}  // namespace mireudam::office
