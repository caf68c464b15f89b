// The text source: the tokenizer over a document's text. It tracks line and byte column for every
// error, checks nesting depth, and refuses malformed numbers, escapes and UTF-8.
#include "json/json_text_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "json/ascii_scan.h"
#include "text/utf8.h"

namespace mireudam::json {
namespace {

// Reads JSON straight from a string_view with one forward-moving index, i_, and builds no tree. A
// caller peeks at the kind of the next value and then calls the matching read; a container is
// opened and then stepped through with next_element() or next_key() until that reports the end,
// and each value must be read, skipped or captured before the next step. Open containers share
// first_ and depth_left_, while line and column are worked out only when an error is built.
// text_source() starts a document and finish_text() checks what follows its value.
constexpr int kMaxDepth = 128;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gives -1 for a character that is no hex digit; parse_hex4() must test for it before casting to
// unsigned.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class TextSource final : public Source {
 public:
  TextSource(std::string_view text, std::size_t start, int depth_left)
      : text_(text), i_(start), depth_left_(depth_left) {}

  // Only the first character decides the kind and i_ stays on it, so `nope` still peeks as null
  // and fails later, in read_null().
  ReadResult<ValueKind> peek() override {
    skip_white();
    if (at_end()) return fail(error_at(i_, ErrorKind::kEof, "EOF while parsing a value"));
    switch (text_[i_]) {
      case 'n':
        return ValueKind::kNull;
      case 't':
      case 'f':
        return ValueKind::kBool;
      case '"':
        return ValueKind::kString;
      case '[':
        return ValueKind::kArray;
      case '{':
        return ValueKind::kObject;
      default:
        if (text_[i_] == '-' || (text_[i_] >= '0' && text_[i_] <= '9')) return ValueKind::kNumber;
        return fail(peek_error(ErrorKind::kSyntax, "expected value"));
    }
  }

  // Steps over the first letter unchecked, so call it only after peek() gave kNull.
  ReadResult<void> read_null() override {
    skip_white();
    ++i_;
    return ident("ull");
  }

  ReadResult<bool> read_bool() override {
    skip_white();
    // After peek() gave kBool the letter is `t` or `f`, so anything but `t` is held to the
    // spelling of `false`.
    bool value = text_[i_] == 't';
    ++i_;
    if (auto done = ident(value ? "rue" : "alse"); !done) return fail(std::move(done).error());
    return value;
  }

  ReadResult<Number> read_number() override;
  ReadResult<std::string> read_string() override {
    skip_white();
    if (at_end() || text_[i_] != '"') return fail(peek_error(ErrorKind::kSyntax, "expected `\"`"));
    ++i_;
    return parse_string_body();
  }

  ReadResult<void> begin_array() override { return open('['); }
  ReadResult<bool> next_element() override;
  ReadResult<void> begin_object() override { return open('{'); }
  ReadResult<std::optional<std::string>> next_key() override;

  ReadResult<void> skip() override { return walk_value(*this); }

  // Skips the value to find its end, then gives a second source over the same text. The text is
  // cut at that end but not at the start, so error_at() still counts lines from the top of the
  // document. The nesting left is handed on too, so a captured value gets no fresh depth
  // allowance.
  ReadResult<std::unique_ptr<Source>> capture() override {
    skip_white();
    std::size_t start = i_;
    if (auto done = skip(); !done) return fail(std::move(done).error());
    return std::unique_ptr<Source>(
        std::make_unique<TextSource>(text_.substr(0, i_), start, depth_left_));
  }

  ReadError error_here(ErrorKind kind, std::string message) const override {
    return error_at(i_, kind, std::move(message));
  }
  // Points just past the closing quote of the key read last. Nested objects overwrite key_end_, so
  // ask for this before reading the key's value.
  ReadError key_error(std::string message) const override {
    return error_at(key_end_, ErrorKind::kData, std::move(message));
  }
  bool positioned() const override { return true; }

  std::size_t index() const { return i_; }
  void skip_white() {
    while (i_ < text_.size() && is_white(text_[i_])) ++i_;
  }
  bool at_end() const { return i_ >= text_.size(); }
  // Counts the character at i_ as part of the column although it is not consumed yet: for `  x`
  // the error is at column 3. At the end of the text there is no such character, hence the min.
  ReadError peek_error(ErrorKind kind, std::string message) const {
    return error_at(std::min(text_.size(), i_ + 1), kind, std::move(message));
  }

 private:
  ReadError error_at(std::size_t index, ErrorKind kind, std::string message) const {
    ReadError error{kind, std::move(message), 1, 0};
    for (std::size_t k = 0; k < index && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        ++error.line;
        error.column = 0;
      } else {
        ++error.column;
      }
    }
    return error;
  }

  // Matches the rest of a literal and does not look beyond it: in `nullx` the x is left for the
  // next step, which rejects it. A wrong character is consumed first, so the column includes it.
  ReadResult<void> ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return fail(error_here(ErrorKind::kEof, "EOF while parsing a value"));
      char c = text_[i_++];
      if (c != expected) return fail(error_here(ErrorKind::kSyntax, "expected ident"));
    }
    return {};
  }

  ReadResult<void> open(char bracket) {
    skip_white();
    if (at_end() || text_[i_] != bracket) {
      return fail(peek_error(ErrorKind::kSyntax, "expected value"));
    }
    ++i_;
    // The budget starts at kMaxDepth, so 127 open containers leave 1 and the 128th bracket brings
    // it to 0 and fails.
    if (--depth_left_ == 0) return fail(error_here(ErrorKind::kSyntax, "recursion limit exceeded"));
    first_.push_back(true);
    return {};
  }

  // Undoes open() in full, so sibling containers do not add up against the depth limit.
  void close() {
    ++i_;
    ++depth_left_;
    first_.pop_back();
  }

  ReadResult<std::string> parse_string_body();
  ReadResult<std::uint32_t> parse_hex4();

  std::string_view text_;
  std::size_t i_;
  int depth_left_;
  std::size_t key_end_ = 0;
  std::vector<bool> first_;  // per open container: no element read yet
};

// Scans the number by the JSON grammar while gathering its integer digits, then picks the
// narrowest kind: unsigned, signed, or float for a fraction, an exponent or an integer that fits
// neither. Needs a preceding peek() that gave kNumber, since the first character is read without
// an end check.
ReadResult<Number> TextSource::read_number() {
  skip_white();
  std::size_t start = i_;
  bool negative = false;
  if (text_[i_] == '-') {
    negative = true;
    ++i_;
  }
  auto digit_at = [&](std::size_t k) {
    return k < text_.size() && text_[k] >= '0' && text_[k] <= '9';
  };
  if (at_end()) return fail(error_here(ErrorKind::kEof, "EOF while parsing a value"));
  char first = text_[i_++];
  if (first == '0') {
    // A leading zero must stand alone: `0`, `0.5` and `0e1` pass, `01` fails at the 1.
    if (digit_at(i_)) return fail(peek_error(ErrorKind::kSyntax, "invalid number"));
  } else if (first < '1' || first > '9') {
    return fail(error_here(ErrorKind::kSyntax, "invalid number"));
  }
  bool overflow = false;
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  while (digit_at(i_)) {
    auto d = static_cast<std::uint64_t>(text_[i_] - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. For
    // 18446744073709551615 the last step compares 1844674407370955161 with an equal limit and
    // passes; with a final 6 the limit drops by one and overflow is set. The wrapped significand
    // is then ignored, because the number is read as a float.
    if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
    significand = significand * 10 + d;
    ++i_;
  }
  bool is_float = overflow;
  // At least one digit must follow a point or an exponent: `1.` ends too early, `1.x` is an
  // invalid number.
  auto digits_after = [&]() -> ReadResult<void> {
    if (!digit_at(i_)) {
      if (at_end()) return fail(peek_error(ErrorKind::kEof, "EOF while parsing a value"));
      return fail(peek_error(ErrorKind::kSyntax, "invalid number"));
    }
    while (digit_at(i_)) ++i_;
    return {};
  };
  if (i_ < text_.size() && text_[i_] == '.') {
    ++i_;
    is_float = true;
    if (auto done = digits_after(); !done) return fail(std::move(done).error());
  }
  if (i_ < text_.size() && (text_[i_] == 'e' || text_[i_] == 'E')) {
    ++i_;
    is_float = true;
    if (i_ < text_.size() && (text_[i_] == '+' || text_[i_] == '-')) ++i_;
    if (auto done = digits_after(); !done) return fail(std::move(done).error());
  }
  Number number;
  if (!is_float) {
    if (!negative) {
      number.kind = Number::Kind::kUnsigned;
      number.u = significand;
      return number;
    }
    // The magnitude may reach 2^63, one more than int64 holds as a positive, so that case is set
    // to the minimum directly instead of being negated. `-0` is kept out and becomes a float,
    // which preserves its sign; -9223372036854775809 becomes a float as well.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      number.kind = Number::Kind::kSigned;
      number.i = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(significand);
      return number;
    }
  }
  number.kind = Number::Kind::kFloat;
  const char* begin = text_.data() + start;
  const char* end = text_.data() + i_;
  number.text = std::string_view(begin, static_cast<std::size_t>(end - begin));
  auto [ptr, ec] = std::from_chars(begin, end, number.f);
  // from_chars reports too large and too small alike, so strtod tells them apart: 1e400 gives
  // infinity and fails, 1e-400 gives zero and is accepted. The copy supplies the terminating null
  // strtod needs.
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only a value no double can hold is out of range.
    double probe = std::strtod(std::string(begin, end).c_str(), nullptr);
    if (std::isinf(probe)) return fail(error_here(ErrorKind::kSyntax, "number out of range"));
    number.f = probe;
  } else if (ec != std::errc() || ptr != end || std::isinf(number.f)) {
    return fail(error_here(ErrorKind::kSyntax, "number out of range"));
  }
  return number;
}

ReadResult<std::uint32_t> TextSource::parse_hex4() {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail(error_here(ErrorKind::kEof, "EOF while parsing a string"));
    int h = hex_value(text_[i_]);
    if (h < 0) {
      // Stepping over the bad digit first makes the reported column include it.
      ++i_;
      return fail(error_here(ErrorKind::kSyntax, "unexpected end of hex escape"));
    }
    ++i_;
    value = value * 16 + static_cast<std::uint32_t>(h);
  }
  return value;
}

// Starts just after the opening quote and ends just after the closing one. Plain bytes are not
// copied singly: run_start marks where the current run began, and the run is appended whole at a
// backslash or the closing quote. Used for both string values and keys.
ReadResult<std::string> TextSource::parse_string_body() {
  std::string out;
  std::size_t run_start = i_;
  for (;;) {
    // Only a quote, a backslash or a control character ends a run: the bytes before one are
    // passed over eight at a time.
    for (std::uint64_t word = 0; text_.size() - i_ >= sizeof word; i_ += sizeof word) {
      // memcpy because i_ may be at any alignment. Fewer than eight remaining bytes are left to
      // the single-byte steps below.
      std::memcpy(&word, text_.data() + i_, sizeof word);
      if (has_escaped_ascii(word)) break;
    }
    if (at_end()) return fail(error_here(ErrorKind::kEof, "EOF while parsing a string"));
    auto c = static_cast<unsigned char>(text_[i_]);
    if (c == '"') {
      out.append(text_.substr(run_start, i_ - run_start));
      ++i_;
      // Checked once over the decoded result, so an error is placed after the closing quote, not
      // at the bad byte.
      if (!text::is_valid_utf8(out)) {
        return fail(error_here(ErrorKind::kSyntax, "invalid unicode code point"));
      }
      return out;
    }
    if (c < 0x20) {
      ++i_;
      return fail(error_here(ErrorKind::kSyntax,
                             "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c != '\\') {
      ++i_;
      continue;
    }
    out.append(text_.substr(run_start, i_ - run_start));
    ++i_;
    if (at_end()) return fail(error_here(ErrorKind::kEof, "EOF while parsing a string"));
    char e = text_[i_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto unit = parse_hex4();
        if (!unit) return fail(std::move(unit).error());
        std::uint32_t cp = *unit;
        // A low surrogate is valid only as the second half of a pair, which the branch below
        // consumes itself.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail(error_here(ErrorKind::kSyntax, "invalid unicode code point"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A backslash as the very last byte is a cut-off text, not a lone surrogate, so it
          // reports the end of the text.
          if (i_ + 1 >= text_.size() && !at_end() && text_[i_] == '\\') {
            return fail(error_at(text_.size(), ErrorKind::kEof, "EOF while parsing a string"));
          }
          if (at_end()) return fail(error_here(ErrorKind::kEof, "EOF while parsing a string"));
          if (text_[i_] != '\\' || i_ + 1 >= text_.size() || text_[i_ + 1] != 'u') {
            return fail(error_here(ErrorKind::kSyntax, "lone leading surrogate in hex escape"));
          }
          i_ += 2;
          auto low = parse_hex4();
          if (!low) return fail(std::move(low).error());
          if (*low < 0xDC00 || *low > 0xDFFF) {
            return fail(error_here(ErrorKind::kSyntax, "lone leading surrogate in hex escape"));
          }
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        text::append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        return fail(error_here(ErrorKind::kSyntax, "invalid escape"));
    }
    // The next run starts after the escape, so its raw spelling never reaches the output.
    run_start = i_;
  }
}

// True leaves i_ before the element; false means the bracket was consumed and the array closed.
ReadResult<bool> TextSource::next_element() {
  skip_white();
  bool first = first_.back();
  if (at_end()) {
    return fail(peek_error(ErrorKind::kEof, "EOF while parsing a list"));
  }
  char c = text_[i_];
  if (c == ']') {
    close();
    return false;
  }
  // No comma is due before the first element. In `[,1]` this returns true and the value read then
  // fails on the comma.
  if (first) {
    first_.back() = false;
    return true;
  }
  if (c != ',') return fail(peek_error(ErrorKind::kSyntax, "expected `,` or `]`"));
  ++i_;
  skip_white();
  if (at_end()) return fail(peek_error(ErrorKind::kEof, "EOF while parsing a value"));
  // Without this check `[1,]` would close cleanly on the next call.
  if (text_[i_] == ']') return fail(peek_error(ErrorKind::kSyntax, "trailing comma"));
  return true;
}

ReadResult<std::optional<std::string>> TextSource::next_key() {
  skip_white();
  bool first = first_.back();
  if (at_end()) return fail(peek_error(ErrorKind::kEof, "EOF while parsing an object"));
  char c = text_[i_];
  if (c == '}') {
    close();
    return std::optional<std::string>();
  }
  if (!first) {
    if (c != ',') return fail(peek_error(ErrorKind::kSyntax, "expected `,` or `}`"));
    ++i_;
    skip_white();
    if (at_end()) return fail(peek_error(ErrorKind::kEof, "EOF while parsing a value"));
    if (text_[i_] == '}') return fail(peek_error(ErrorKind::kSyntax, "trailing comma"));
  }
  first_.back() = false;
  if (text_[i_] != '"') return fail(peek_error(ErrorKind::kSyntax, "key must be a string"));
  ++i_;
  auto key = parse_string_body();
  if (!key) return fail(std::move(key).error());
  // Saved before white space and the colon are passed, so key_error() points at the key itself.
  key_end_ = i_;
  skip_white();
  if (at_end()) return fail(peek_error(ErrorKind::kEof, "EOF while parsing an object"));
  if (text_[i_] != ':') return fail(peek_error(ErrorKind::kSyntax, "expected `:`"));
  ++i_;
  return std::optional<std::string>(std::move(*key));
}

}  // namespace

std::unique_ptr<Source> text_source(std::string_view text) {
  // The mark is removed before counting starts, so it does not shift the columns of the first
  // line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return std::make_unique<TextSource>(text, 0, kMaxDepth);
}

ReadResult<void> finish_text(Source& source) {
  auto* text = dynamic_cast<TextSource*>(&source);
  // Only a text source can have characters left over; for other sources this succeeds at once.
  if (text == nullptr) return {};
  text->skip_white();
  if (!text->at_end()) return fail(text->peek_error(ErrorKind::kSyntax, "trailing characters"));
  return {};
}

namespace detail {

ReadError text_peek_error(Source& source, ErrorKind kind, std::string message) {
  // A source that wraps a text source (a guard that checks keys) answers for itself: at its
  // current position, which is where the value that cannot start begins.
  auto* text = dynamic_cast<TextSource*>(&source);
  if (text == nullptr) return source.error_here(kind, std::move(message));
  return text->peek_error(kind, std::move(message));
}

}  // namespace detail
}  // namespace mireudam::json
