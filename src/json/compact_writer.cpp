#include "json/compact_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "json/json_write.h"
#include "text/utf8.h"

namespace mireudam::json {
namespace {

// How far the string's size runs ahead of what is written, at the least: a whole record of a
// list answer most often fits, so each record grows the string once.
constexpr std::size_t kWriteAhead = 1024;

// Whether any of eight bytes is past ASCII, a control character, a quote or a backslash.
bool needs_a_look(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // A high bit where a byte of `word` is below `n` (any such byte is found; n at most 0x80).
  const auto below = [&](std::uint64_t n) { return (word - kOnes * n) & ~word & kHighBits; };
  const auto equal = [&](unsigned char c) {
    const std::uint64_t zeros = word ^ (kOnes * c);
    return (zeros - kOnes) & ~zeros & kHighBits;
  };
  return ((word & kHighBits) | below(0x20) | equal('"') | equal('\\')) != 0;
}

// Whether `text` can go out as it is between quotes: well-formed UTF-8 (no overlong form, no
// surrogate, nothing past U+10FFFF) holding no quote, backslash or control character. ASCII, most
// of what a record holds (ids, stamps, keys), is passed over eight bytes at a time.
bool plain_string(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::uint64_t word = 0;
    if (text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      if (!needs_a_look(word)) {
        pos += sizeof word;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == '"' || byte == '\\') return false;
      ++pos;
      continue;
    }
    // Hangul syllables and most other letters past ASCII: three bytes with a lead that no
    // overlong form or surrogate uses. Anything else goes through the full check.
    if (byte >= 0xE1 && byte <= 0xEF && byte != 0xED && text.size() - pos >= 3 &&
        (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(text[pos + 2]) & 0xC0) == 0x80) {
      pos += 3;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

}  // namespace

void CompactWriter::grow(std::size_t bytes) { out_.resize(size_ + std::max(bytes, kWriteAhead)); }

void CompactWriter::string(std::string_view text) {
  if (!plain_string(text)) {
    // Rare in records; the general writer escapes and replaces exactly as every answer does.
    const std::string escaped = to_compact_text(nlohmann::ordered_json(std::string(text)));
    room(escaped.size());
    raw(escaped);
    return;
  }
  room(text.size() + 2);
  raw('"');
  raw(text);
  raw('"');
}

void CompactWriter::number(std::uint64_t value) {
  constexpr std::size_t kDigits = 20;  // 18446744073709551615
  room(kDigits);
  char* at = out_.data() + size_;
  size_ = static_cast<std::size_t>(std::to_chars(at, at + kDigits, value).ptr - out_.data());
}

void CompactWriter::strings(const std::vector<std::string>& texts) {
  begin_array();
  for (const std::string& text : texts) {
    item();
    string(text);
  }
  end_array();
}

}  // namespace mireudam::json
