// Digests of byte strings. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mireudam::util {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace mireudam::util
