// SHA-256 of a byte string, written as 64 lower-case hex digits. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mireudam::util {

std::string sha256_hex(std::string_view bytes);

}  // namespace mireudam::util
