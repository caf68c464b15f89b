#include "json/compact_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "json/ascii_scan.h"
#include "json/json_write.h"
#include "text/utf8.h"

namespace mireudam::json {
namespace {

// How far the string's size runs ahead of what is written, at the least: a whole record of a
// list answer most often fits, so each record grows the string once.
constexpr std::size_t kWriteAhead = 1024;

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether `text` can go out as it is between quotes: well-formed UTF-8 (no overlong form, no
// surrogate, nothing past U+10FFFF) holding no quote, backslash or control character. These three
// are ASCII, which never stands inside a longer sequence, so they are looked for first, eight
// bytes at a time, and the bytes past ASCII are checked as UTF-8 only when there are any.
bool plain_string(std::string_view text) {
  std::uint64_t high = 0;
  std::size_t pos = 0;
  for (; text.size() - pos >= sizeof(std::uint64_t); pos += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos, sizeof word);
    if (has_escaped_ascii(word)) return false;
    high |= word & kHighBits;
  }
  for (; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x20 || byte == '"' || byte == '\\') return false;
    high |= byte & 0x80u;
  }
  return high == 0 || text::is_valid_utf8(text);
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
