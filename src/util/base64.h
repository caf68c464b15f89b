// Standard base64 (RFC 4648: "A-Z a-z 0-9 + /", "=" padding) decoded strictly: the length must be
// a multiple of four, padding only at the end and only as much as the last group needs, and the
// bits that padding leaves over must be zero, so every byte string has exactly one accepted text.
// Pure function; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireudam::util {

// The decoded bytes, or nothing when `text` is not canonical standard base64. White space is not
// skipped: callers trim first.
std::optional<std::string> base64_decode(std::string_view text);

// The canonical text of `bytes`, with padding.
std::string base64_encode(std::string_view bytes);

// The URL-safe alphabet ("-" and "_" for "+" and "/") without padding.
std::string base64url_encode(std::string_view bytes);

}  // namespace mireudam::util
