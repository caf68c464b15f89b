/*
 * Decodes, encodes, checks and trims UTF-8 held as plain bytes. The forward walks share one
 * pattern: decode the character at a byte position, act on it and move on by its length, which
 * decode_utf8_multibyte keeps at one or more even for invalid input, so that the walks end. Bad
 * bytes come back as U+FFFD with valid false; trimming treats them as content, and to_utf8_lossy
 * writes the replacement in their place. The trimming functions return views into the caller's
 * bytes, which must outlive them.
 */
#include "text/utf8.h"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

namespace mireudam::text {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Needs pos below the text's size, since the lead byte is read unchecked. A sequence the
// three-byte branch turns down is read again by the general part, which finds how many of its
// bytes belong to the error.
Utf8Char decode_utf8_multibyte(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  // E0 is left to the general part, because its second byte has a lower limit of its own.
  if (lead >= 0xE1 && lead <= 0xED && pos + 2 < text.size()) {
    // Three bytes, U+1000 to U+D7FF: all of Hangul and most CJK. Only ED has a second byte to
    // keep out (A0 and up would be a surrogate).
    const std::uint8_t second = byte(1);
    const std::uint8_t third = byte(2);
    if (is_continuation(second) && is_continuation(third) && (lead != 0xED || second < 0xA0)) {
      // For 가 (EA B0 80) the three parts are 0xA000, 0xC00 and 0, together U+AC00.
      return {(char32_t{lead & 0x0Fu} << 12) | (char32_t{second & 0x3Fu} << 6) | (third & 0x3Fu), 3,
              true};
    }
  }

  std::size_t length = 0;
  char32_t value = 0;
  // The allowed range of the second byte keeps out overlong forms, surrogates and values beyond
  // U+10FFFF; later bytes are plain continuation bytes.
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 upwards cannot start a character, so one byte is consumed.
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    // i is the number of bytes that fitted so far, and the byte that did not fit is left for the
    // next call: E1 80 41 gives an error of length 2, then "A".
    if (pos + i >= text.size()) return {kReplacementCharacter, i, false};
    const std::uint8_t next = byte(i);
    const bool fits = i == 1 ? (next >= second_low && next <= second_high) : is_continuation(next);
    if (!fits) return {kReplacementCharacter, i, false};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length, true};
}

// Needs pos of at least 1 and no greater than the text's size.
Utf8Char char_before(std::string_view text, std::size_t pos) {
  const auto last = static_cast<std::uint8_t>(text[pos - 1]);
  if (last < 0x80) return {last, 1, true};
  // Three bytes, U+1000 to U+D7FF (all of Hangul), as decode_utf8_multibyte reads them first.
  if (pos >= 3) {
    const auto lead = static_cast<std::uint8_t>(text[pos - 3]);
    const auto second = static_cast<std::uint8_t>(text[pos - 2]);
    if (lead >= 0xE1 && lead <= 0xED && is_continuation(second) && is_continuation(last) &&
        (lead != 0xED || second < 0xA0)) {
      return {(char32_t{lead & 0x0Fu} << 12) | (char32_t{second & 0x3Fu} << 6) | (last & 0x3Fu), 3,
              true};
    }
  }
  std::size_t start = pos - 1;
  // At most three continuation bytes precede a lead byte.
  while (start > 0 && pos - start < 4 && is_continuation(static_cast<std::uint8_t>(text[start]))) {
    --start;
  }
  const Utf8Char c = decode_utf8_at(text, start);
  if (start + c.length != pos) return {kReplacementCharacter, pos - start, false};
  return c;
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8_at(text, pos);
    out.push_back(c.value);
    pos += c.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them keeps the appended
  // bytes valid.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  const auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    // U+00E9 splits into 3 and 0x29, which give C3 A9.
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // Plain ASCII, the bulk of ids, stamps and a tool's output, is passed over eight bytes at a
  // time; from the first byte past ASCII on, the vectorised check takes the rest, which holds
  // long runs of Hangul at a fraction of the cost of one character at a time.
  std::size_t pos = 0;
  // pos grows only while eight bytes remain, so the subtraction cannot wrap.
  for (; bytes.size() - pos >= sizeof(std::uint64_t); pos += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // Copying avoids a misaligned read, as the view may start at an odd address.
    std::memcpy(&word, bytes.data() + pos, sizeof word);
    // A set high bit marks a non-ASCII byte somewhere in the word; the byte loop below then finds
    // the exact place.
    if ((word & kHighBits) != 0) break;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  if (pos == bytes.size()) return true;
  // The bytes before pos are all ASCII, so the check starts on a character boundary and cannot cut
  // a sequence in two.
  return simdjson::validate_utf8(bytes.data() + pos, bytes.size() - pos);
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.length));
    } else {
      // One replacement stands for the whole rejected run. A single bad byte grows to three, so
      // the output may exceed the reserved size.
      append_utf8(out, kReplacementCharacter);
    }
    pos += c.length;
  }
  return out;
}

std::string_view strip_utf8_bom(std::string_view bytes) {
  // Removes one mark at most; a second one stays as text.
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  return bytes;
}

std::string decode_text_file(std::string_view bytes) {
  return to_utf8_lossy(strip_utf8_bom(bytes));
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Most texts neither start nor end in white space: their first and last characters decide.
  if (!text.empty()) {
    const Utf8Char first = decode_utf8_at(text, 0);
    const auto last_byte = static_cast<std::uint8_t>(text.back());
    const Utf8Char last =
        last_byte < 0x80 ? Utf8Char{last_byte, 1, true} : char_before(text, text.size());
    // An invalid character at either end goes to the full walk, which keeps it as content.
    if (first.valid && last.valid && !is_unicode_white_space(first.value) &&
        !is_unicode_white_space(last.value)) {
      return text;
    }
  }
  return trim_chars_if(text, is_unicode_white_space);
}

bool is_blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8_at(text, pos);
    // Invalid bytes count as content, while an empty text is blank.
    if (!c.valid || !is_unicode_white_space(c.value)) return false;
    pos += c.length;
  }
  return true;
}

std::string_view trim_chars_if(std::string_view text, bool (*is_trimmed)(char32_t)) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen_content = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8_at(text, pos);
    if (!c.valid || !is_trimmed(c.value)) {
      if (!seen_content) begin = pos;
      seen_content = true;
      // Moves past each kept character, so trimmable ones between them survive: "  a b " gives
      // begin 2 and end 5, the view "a b". If nothing is kept, the result is a default view that
      // does not point into the text.
      end = pos + c.length;
    }
    pos += c.length;
  }
  return seen_content ? text.substr(begin, end - begin) : std::string_view();
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  // An invalid run counts as one character, as it does in truncate_chars.
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_utf8_at(text, pos).length;
  return count;
}

std::string_view truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) {
    // Steps by whole characters, so the cut does not fall inside a valid sequence.
    pos += decode_utf8_at(text, pos).length;
  }
  return text.substr(0, pos);
}

std::string strip_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8_at(text, pos);
    // A narrower set than is_unicode_white_space: U+000B and U+2003, for example, stay in the
    // text. Invalid bytes are copied unchanged.
    const bool space = c.valid && (c.value == U' ' || c.value == U'\t' || c.value == U'\n' ||
                                   c.value == U'\r' || c.value == 0xA0 || c.value == 0x3000);
    if (!space) out.append(text.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

std::string_view trim_white_space_end(std::string_view text) {
  while (!text.empty()) {
    // Reads backwards from the end, so the work depends on the white space removed and not on the
    // text's length.
    const Utf8Char last = char_before(text, text.size());
    if (!last.valid || !is_unicode_white_space(last.value)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace mireudam::text
