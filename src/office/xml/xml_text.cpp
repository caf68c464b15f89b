/*
 * Escapes text on the way into XML and decodes references on the way out. Attribute escaping is a
 * second pass over the result of text escaping. Decoding looks for "&" and a nearby ";" and asks
 * reference_text for the replacement, which leaves "#" names to numeric_reference; when either
 * returns none, the "&" is copied as an ordinary character and the scan moves on.
 */
#include "office/xml/internal/xml_text.h"

#include <cstdint>
#include <optional>

#include "text/utf8.h"

namespace mireudam::office {
namespace {

// Counts the bytes between "&" and ";", the "#" included, so "&#0000000065;" with its 11 bytes
// stays as written.
constexpr std::size_t kMaxReferenceName = 10;

// True for the characters text escaping drops.
bool is_dropped(char32_t c) {
  if (c < 0x20) return c != U'\t' && c != U'\n' && c != U'\r';
  return c == 0xFFFE || c == 0xFFFF;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a numeric reference's digits ("#x41", "#+65"), or none when it is no reference.
std::optional<char32_t> numeric_reference(std::string_view name) {
  // The caller has already checked that the name starts with "#".
  name.remove_prefix(1);  // '#'
  unsigned base = 10;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (!name.empty() && name[0] == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    const int digit = base == 16 ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    // For "#x41" the value goes 4, then 4 * 16 + 1 = 65, which is "A".
    value = value * base + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;  // at most ten digits: no overflow here
  }
  // Surrogates and values past U+10FFFF are not Unicode scalar values and have no UTF-8 form.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The replacement for the reference name between "&" and ";", or none.
std::optional<std::string> reference_text(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name.empty() || name[0] != '#') return std::nullopt;
  const auto value = numeric_reference(name);
  if (!value) return std::nullopt;
  std::string out;
  text::append_utf8(out, *value);
  return out;
}

}  // namespace

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char byte = text[at];
    if (static_cast<unsigned char>(byte) < 0x80) {
      ++at;
      if (byte == '&') {
        out += "&amp;";
      } else if (byte == '<') {
        out += "&lt;";
      } else if (byte == '>') {
        out += "&gt;";
      } else if (!is_dropped(static_cast<char32_t>(byte))) {
        out += byte;
      }
      continue;
    }
    // Above ASCII only U+FFFE and U+FFFF can be dropped, and telling them apart takes the whole
    // sequence.
    const text::Utf8Char c = text::decode_utf8_at(text, at);
    // Bytes that are not UTF-8 pass as they are: the callers' texts are already checked.
    if (!c.valid || !is_dropped(c.value)) out.append(text.substr(at, c.length));
    at += c.length;
  }
  return out;
}

std::string escape_xml_attr(std::string_view text) {
  // Text escaping has to come first: run after the loop, it would turn the "&" of "&quot;" into
  // "&amp;".
  const std::string escaped = escape_xml_text(text);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '"') {
      out += "&quot;";
    } else if (c == '\n') {
      out += "&#10;";
    } else if (c == '\t') {
      out += "&#9;";
    } else {
      out += c;
    }
  }
  return out;
}

void append_unescaped_xml(std::string& out, std::string_view raw) {
  std::size_t amp = raw.find('&');
  if (amp == std::string_view::npos) {
    out.append(raw);
    return;
  }
  out.reserve(out.size() + raw.size());
  // `at` is the first byte not yet copied, and `amp` the next "&" at or after it.
  std::size_t at = 0;
  while (amp != std::string_view::npos) {
    out.append(raw.substr(at, amp - at));
    at = amp + 1;
    const std::size_t semicolon = raw.find(';', at);
    if (semicolon != std::string_view::npos && semicolon - at >= 1 &&
        semicolon - at <= kMaxReferenceName) {
      if (auto replacement = reference_text(raw.substr(at, semicolon - at))) {
        out += *replacement;
        // Decoding resumes after the ";" and never rereads its own output, so "&amp;lt;" yields
        // "&lt;" and not "<".
        at = semicolon + 1;
        amp = raw.find('&', at);
        continue;
      }
    }
    // Only the "&" is consumed, so a reference right behind it is still found: "&&lt;" gives "&<".
    out += '&';
    amp = raw.find('&', at);
  }
  out.append(raw.substr(at));
}

std::string unescape_xml(std::string_view raw) {
  std::string out;
  append_unescaped_xml(out, raw);
  return out;
}

}  // namespace mireudam::office
