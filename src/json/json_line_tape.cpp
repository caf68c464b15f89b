#include "json/json_line_tape.h"

#include <cstring>
#include <limits>

#include "text/utf8.h"

namespace mireudam::ai {
namespace {

// Offsets are 32 bits; a longer line goes to the general parser.
constexpr std::size_t kLongestText = std::numeric_limits<std::uint32_t>::max() / 2;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_space(const char* p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  return p;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `p` (any case); -1 when they are not there.
long hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The length of the valid UTF-8 character at `p` (its lead byte is 0x80 or above); 0 when the
// bytes are not one.
std::size_t utf8_length(const char* p, const char* end) {
  const text::Utf8Char c = text::decode_utf8_at(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
  return c.valid ? c.length : 0;
}

// Whether none of the eight bytes of `word` ends a plain run of string text: a quote, a
// backslash, a control character or a byte of a multi-byte character.
bool plain_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;  // a byte below 0x20
  return ((word & kHigh) | control | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) == 0;
}

}  // namespace

std::uint32_t JsonLineTape::push(Kind kind) {
  const auto at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{kind, false, at + 1, 0, 0});
  return at;
}

std::string_view JsonLineTape::text_of(const Node& node) const {
  return (node.decoded ? std::string_view(decoded_) : line_).substr(node.offset, node.length);
}

bool JsonLineTape::read_string(const char*& p) {
  const char* const end = line_.data() + line_.size();
  const std::uint32_t node = push(Kind::kString);
  const char* const start = ++p;
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      if (!plain_word(word)) break;
      p += 8;
    }
    if (p == end) return false;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      nodes_[node].offset = static_cast<std::uint32_t>(start - line_.data());
      nodes_[node].length = static_cast<std::uint32_t>(p - start);
      ++p;
      return true;
    }
    if (c == '\\') {
      nodes_[node].offset = static_cast<std::uint32_t>(decoded_.size());
      decoded_.append(start, p);
      return read_escaped(p, node);
    }
    if (c < 0x20) return false;
    if (c < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = utf8_length(p, end);
    if (length == 0) return false;
    p += length;
  }
}

// The rest of a string from its first backslash on, decoded into decoded_.
bool JsonLineTape::read_escaped(const char*& p, std::uint32_t node) {
  const char* const end = line_.data() + line_.size();
  for (;;) {
    if (p == end) return false;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      nodes_[node].decoded = true;
      nodes_[node].length = static_cast<std::uint32_t>(decoded_.size() - nodes_[node].offset);
      ++p;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const std::size_t length = utf8_length(p, end);
      if (length == 0) return false;
      decoded_.append(p, length);
      p += length;
      continue;
    }
    if (c != '\\') {
      decoded_.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    if (++p == end) return false;
    const char escape = *p++;
    switch (escape) {
      case '"': decoded_.push_back('"'); break;
      case '\\': decoded_.push_back('\\'); break;
      case '/': decoded_.push_back('/'); break;
      case 'b': decoded_.push_back('\b'); break;
      case 'f': decoded_.push_back('\f'); break;
      case 'n': decoded_.push_back('\n'); break;
      case 'r': decoded_.push_back('\r'); break;
      case 't': decoded_.push_back('\t'); break;
      case 'u': {
        long code = hex4(p, end);
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        p += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate counts only with the low one right after it.
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
          const long low = hex4(p + 2, end);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(decoded_, static_cast<char32_t>(code));
        break;
      }
      default:
        return false;
    }
  }
}

bool JsonLineTape::read_number(const char*& p) {
  const char* const end = line_.data() + line_.size();
  const char* const start = p;
  if (*p == '-') ++p;
  if (p == end || !is_digit(*p)) return false;
  if (*p == '0') {
    ++p;
  } else {
    while (p != end && is_digit(*p)) ++p;
  }
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  // An exponent can take a float beyond the finite ones, which the general parser refuses, and
  // so can enough digits.
  if (p != end && (*p == 'e' || *p == 'E')) return false;
  if (static_cast<std::size_t>(p - start) > kLongestNumber) return false;
  push(Kind::kNumber);
  return true;
}

bool JsonLineTape::parse(std::string_view text) {
  line_ = text;
  nodes_.clear();
  decoded_.clear();
  if (text.size() > kLongestText) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint32_t open[kMaxDepth];
  std::size_t depth = 0;

  // A key, its colon and the white space around them.
  const auto read_key = [&] {
    p = skip_space(p, end);
    if (p == end || *p != '"' || !read_string(p)) return false;
    p = skip_space(p, end);
    if (p == end || *p != ':') return false;
    ++p;
    return true;
  };
  const auto literal = [&](std::string_view word, Kind kind) {
    if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) {
      return false;
    }
    p += word.size();
    push(kind);
    return true;
  };

  for (;;) {
    // One value, or the opening of an array or object and then its first element or member.
    p = skip_space(p, end);
    if (p == end) return false;
    switch (*p) {
      case '{':
      case '[': {
        if (depth == kMaxDepth) return false;
        const bool object = *p == '{';
        open[depth++] = push(object ? Kind::kObject : Kind::kArray);
        p = skip_space(p + 1, end);
        if (p != end && *p == (object ? '}' : ']')) {
          ++p;
          nodes_[open[--depth]].end = static_cast<std::uint32_t>(nodes_.size());
          break;
        }
        if (object && !read_key()) return false;
        continue;
      }
      case '"':
        if (!read_string(p)) return false;
        break;
      case 't':
        if (!literal("true", Kind::kTrue)) return false;
        break;
      case 'f':
        if (!literal("false", Kind::kFalse)) return false;
        break;
      case 'n':
        if (!literal("null", Kind::kNull)) return false;
        break;
      default:
        if (!read_number(p)) return false;
        break;
    }
    // After a value: close what ends here, then go on with the next element or member.
    for (;;) {
      p = skip_space(p, end);
      if (depth == 0) return p == end;
      if (p == end) return false;
      const std::uint32_t container = open[depth - 1];
      const bool object = nodes_[container].kind == Kind::kObject;
      if (*p == ',') {
        ++p;
        if (object && !read_key()) return false;
        break;
      }
      if (*p != (object ? '}' : ']')) return false;
      ++p;
      nodes_[container].end = static_cast<std::uint32_t>(nodes_.size());
      --depth;
    }
  }
}

TapeValue TapeValue::member(std::string_view name) const {
  if (!is_object()) return {};
  const auto& nodes = tape_->nodes_;
  TapeValue found;
  // Keys and values alternate; a later key replaces an earlier one, as in the general parser.
  for (std::uint32_t key = at_ + 1; key < nodes[at_].end; key = nodes[key + 1].end) {
    if (tape_->text_of(nodes[key]) == name) found = TapeValue(tape_, key + 1);
  }
  return found;
}

}  // namespace mireudam::ai
