// Word-at-a-time scanning of JSON string text: the bytes that end a plain run inside a string
// (a quote, a backslash or a control character) looked for eight at a time. Pure; any thread.
#pragma once

#include <cstdint>

namespace mireudam::json {

// Whether any of eight bytes is a control character, a quote or a backslash. Bytes past ASCII
// never count, so a run of Hangul passes eight bytes at a time.
inline bool has_escaped_ascii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // A high bit where a byte of `word` is below `n` (any such byte is found; n at most 0x80).
  const auto below = [&](std::uint64_t n) { return (word - kOnes * n) & ~word & kHighBits; };
  const auto equal = [&](unsigned char c) {
    const std::uint64_t zeros = word ^ (kOnes * c);
    return (zeros - kOnes) & ~zeros & kHighBits;
  };
  return (below(0x20) | equal('"') | equal('\\')) != 0;
}

}  // namespace mireudam::json
