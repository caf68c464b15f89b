// The strict JSON reader: a text source that tracks line and byte column, a value source for
// parsed arguments, the structure engine and the basic typed readers.
#include "json/json_read.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <system_error>

namespace mireudam::json {

std::string ReadError::text() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string json_error_text(const ReadError& error) {
  const char* category = "형식";
  switch (error.kind) {
    case ErrorKind::kData: category = "형식"; break;
    case ErrorKind::kIo: category = "입출력"; break;
    case ErrorKind::kEof: category = "중간에 끝남"; break;
    case ErrorKind::kSyntax: category = "문법"; break;
  }
  return std::string("JSON ") + category + " 오류(" + std::to_string(error.line) + "행 " +
         std::to_string(error.column) + "열)";
}

namespace {

std::string format_float(double value) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::kUnsigned: return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::kSigned: return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::kFloat: return "floating point `" + format_float(number.f) + "`";
  }
  return {};
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* kHex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

ReadError Source::invalid_type(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  std::string found;
  switch (*kind) {
    case ValueKind::kNull: {
      if (auto done = read_null(); !done) return std::move(done).error();
      found = "null";
      break;
    }
    case ValueKind::kBool: {
      auto value = read_bool();
      if (!value) return std::move(value).error();
      found = *value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case ValueKind::kNumber: {
      auto value = read_number();
      if (!value) return std::move(value).error();
      found = describe_number(*value);
      break;
    }
    case ValueKind::kString: {
      auto value = read_string();
      if (!value) return std::move(value).error();
      found = describe_string(*value);
      break;
    }
    case ValueKind::kArray: found = "sequence"; break;
    case ValueKind::kObject: found = "map"; break;
  }
  return data_error("invalid type: " + found + ", expected " + std::string(expected));
}

ReadError Source::invalid_value(std::string_view found, std::string_view expected) const {
  return data_error("invalid value: " + std::string(found) + ", expected " +
                    std::string(expected));
}

// ---------------------------------------------------------------------------------------------
// Text source.

namespace {

constexpr int kMaxDepth = 128;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

class TextSource final : public Source {
 public:
  TextSource(std::string_view text, std::size_t start, int depth_left)
      : text_(text), i_(start), depth_left_(depth_left) {}

  ReadResult<ValueKind> peek() override {
    skip_white();
    if (at_end()) return fail(error_at(i_, ErrorKind::kEof, "EOF while parsing a value"));
    switch (text_[i_]) {
      case 'n': return ValueKind::kNull;
      case 't':
      case 'f': return ValueKind::kBool;
      case '"': return ValueKind::kString;
      case '[': return ValueKind::kArray;
      case '{': return ValueKind::kObject;
      default:
        if (text_[i_] == '-' || (text_[i_] >= '0' && text_[i_] <= '9')) return ValueKind::kNumber;
        return fail(peek_error(ErrorKind::kSyntax, "expected value"));
    }
  }

  ReadResult<void> read_null() override {
    skip_white();
    ++i_;
    return ident("ull");
  }

  ReadResult<bool> read_bool() override {
    skip_white();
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
  ReadError key_error(std::string message) const override {
    return error_at(key_end_, ErrorKind::kData, std::move(message));
  }
  bool positioned() const override { return true; }

  std::size_t index() const { return i_; }
  void skip_white() {
    while (i_ < text_.size() && is_white(text_[i_])) ++i_;
  }
  bool at_end() const { return i_ >= text_.size(); }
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
    if (--depth_left_ == 0) return fail(error_here(ErrorKind::kSyntax, "recursion limit exceeded"));
    first_.push_back(true);
    return {};
  }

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
    if (digit_at(i_)) return fail(peek_error(ErrorKind::kSyntax, "invalid number"));
  } else if (first < '1' || first > '9') {
    return fail(error_here(ErrorKind::kSyntax, "invalid number"));
  }
  bool overflow = false;
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  while (digit_at(i_)) {
    auto d = static_cast<std::uint64_t>(text_[i_] - '0');
    if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
    significand = significand * 10 + d;
    ++i_;
  }
  bool is_float = overflow;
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
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      number.kind = Number::Kind::kSigned;
      number.i = significand == (std::uint64_t{1} << 63)
                     ? std::numeric_limits<std::int64_t>::min()
                     : -static_cast<std::int64_t>(significand);
      return number;
    }
  }
  number.kind = Number::Kind::kFloat;
  const char* begin = text_.data() + start;
  const char* end = text_.data() + i_;
  auto [ptr, ec] = std::from_chars(begin, end, number.f);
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
      ++i_;
      return fail(error_here(ErrorKind::kSyntax, "unexpected end of hex escape"));
    }
    ++i_;
    value = value * 16 + static_cast<std::uint32_t>(h);
  }
  return value;
}

ReadResult<std::string> TextSource::parse_string_body() {
  std::string out;
  std::size_t run_start = i_;
  for (;;) {
    if (at_end()) return fail(error_here(ErrorKind::kEof, "EOF while parsing a string"));
    auto c = static_cast<unsigned char>(text_[i_]);
    if (c == '"') {
      out.append(text_.substr(run_start, i_ - run_start));
      ++i_;
      if (!valid_utf8(out)) {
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
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto unit = parse_hex4();
        if (!unit) return fail(std::move(unit).error());
        std::uint32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail(error_here(ErrorKind::kSyntax, "invalid unicode code point"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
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
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return fail(error_here(ErrorKind::kSyntax, "invalid escape"));
    }
    run_start = i_;
  }
}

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
  if (first) {
    first_.back() = false;
    return true;
  }
  if (c != ',') return fail(peek_error(ErrorKind::kSyntax, "expected `,` or `]`"));
  ++i_;
  skip_white();
  if (at_end()) return fail(peek_error(ErrorKind::kEof, "EOF while parsing a value"));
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
  key_end_ = i_;
  skip_white();
  if (at_end()) return fail(peek_error(ErrorKind::kEof, "EOF while parsing an object"));
  if (text_[i_] != ':') return fail(peek_error(ErrorKind::kSyntax, "expected `:`"));
  ++i_;
  return std::optional<std::string>(std::move(*key));
}

// ---------------------------------------------------------------------------------------------
// Value source: walks a parsed value; errors carry no position.

class ValueSource final : public Source {
 public:
  explicit ValueSource(const nlohmann::json& value) : current_(&value) {}

  ReadResult<ValueKind> peek() override {
    if (current_ == nullptr) return fail(error_here(ErrorKind::kEof, "EOF while parsing a value"));
    switch (current_->type()) {
      case nlohmann::json::value_t::null: return ValueKind::kNull;
      case nlohmann::json::value_t::boolean: return ValueKind::kBool;
      case nlohmann::json::value_t::string: return ValueKind::kString;
      case nlohmann::json::value_t::array: return ValueKind::kArray;
      case nlohmann::json::value_t::object: return ValueKind::kObject;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float: return ValueKind::kNumber;
      default: return fail(error_here(ErrorKind::kSyntax, "expected value"));
    }
  }
  ReadResult<void> read_null() override {
    current_ = nullptr;
    return {};
  }
  ReadResult<bool> read_bool() override {
    bool value = current_->get<bool>();
    current_ = nullptr;
    return value;
  }
  ReadResult<Number> read_number() override {
    Number number;
    if (current_->is_number_unsigned()) {
      number.kind = Number::Kind::kUnsigned;
      number.u = current_->get<std::uint64_t>();
    } else if (current_->is_number_integer()) {
      auto v = current_->get<std::int64_t>();
      if (v >= 0) {
        number.kind = Number::Kind::kUnsigned;
        number.u = static_cast<std::uint64_t>(v);
      } else {
        number.kind = Number::Kind::kSigned;
        number.i = v;
      }
    } else {
      number.kind = Number::Kind::kFloat;
      number.f = current_->get<double>();
    }
    current_ = nullptr;
    return number;
  }
  ReadResult<std::string> read_string() override {
    std::string value = current_->get<std::string>();
    current_ = nullptr;
    return value;
  }
  ReadResult<void> begin_array() override {
    frames_.push_back(Frame{current_, 0, {}});
    return {};
  }
  ReadResult<bool> next_element() override {
    Frame& frame = frames_.back();
    if (frame.index < frame.container->size()) {
      current_ = &(*frame.container)[frame.index++];
      return true;
    }
    frames_.pop_back();
    current_ = nullptr;
    return false;
  }
  ReadResult<void> begin_object() override {
    frames_.push_back(Frame{current_, 0, current_->cbegin()});
    return {};
  }
  ReadResult<std::optional<std::string>> next_key() override {
    Frame& frame = frames_.back();
    if (frame.it != frame.container->cend()) {
      std::string key = frame.it.key();
      current_ = &frame.it.value();
      ++frame.it;
      return std::optional<std::string>(std::move(key));
    }
    frames_.pop_back();
    current_ = nullptr;
    return std::optional<std::string>();
  }
  ReadResult<void> skip() override {
    current_ = nullptr;
    return {};
  }
  ReadResult<std::unique_ptr<Source>> capture() override {
    auto captured = std::make_unique<ValueSource>(*current_);
    current_ = nullptr;
    return std::unique_ptr<Source>(std::move(captured));
  }
  ReadError error_here(ErrorKind kind, std::string message) const override {
    return ReadError{kind, std::move(message), 0, 0};
  }
  ReadError key_error(std::string message) const override {
    return ReadError{ErrorKind::kData, std::move(message), 0, 0};
  }
  bool positioned() const override { return false; }

 private:
  struct Frame {
    const nlohmann::json* container;
    std::size_t index;
    nlohmann::json::const_iterator it;
  };
  const nlohmann::json* current_;
  std::vector<Frame> frames_;
};

}  // namespace

ReadResult<void> walk_value(Source& source) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  switch (*kind) {
    case ValueKind::kNull: return source.read_null();
    case ValueKind::kBool: {
      auto v = source.read_bool();
      if (!v) return fail(std::move(v).error());
      return {};
    }
    case ValueKind::kNumber: {
      auto v = source.read_number();
      if (!v) return fail(std::move(v).error());
      return {};
    }
    case ValueKind::kString: {
      auto v = source.read_string();
      if (!v) return fail(std::move(v).error());
      return {};
    }
    case ValueKind::kArray: {
      if (auto done = source.begin_array(); !done) return done;
      for (;;) {
        auto more = source.next_element();
        if (!more) return fail(std::move(more).error());
        if (!*more) return {};
        if (auto done = walk_value(source); !done) return done;
      }
    }
    case ValueKind::kObject: {
      if (auto done = source.begin_object(); !done) return done;
      for (;;) {
        auto key = source.next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) return {};
        if (auto done = walk_value(source); !done) return done;
      }
    }
  }
  return {};
}

std::unique_ptr<Source> text_source(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return std::make_unique<TextSource>(text, 0, kMaxDepth);
}

std::unique_ptr<Source> value_source(const nlohmann::json& value) {
  return std::make_unique<ValueSource>(value);
}

ReadResult<void> finish_text(Source& source) {
  auto* text = dynamic_cast<TextSource*>(&source);
  if (text == nullptr) return {};
  text->skip_white();
  if (!text->at_end()) return fail(text->peek_error(ErrorKind::kSyntax, "trailing characters"));
  return {};
}

ReadResult<nlohmann::json> parse_text(std::string_view text) {
  auto source = text_source(text);
  nlohmann::json value;
  if (auto done = Reader<nlohmann::json>::read(*source, value); !done) {
    return fail(std::move(done).error());
  }
  if (auto done = finish_text(*source); !done) return fail(std::move(done).error());
  return value;
}

// ---------------------------------------------------------------------------------------------
// Basic readers.

ReadResult<void> Reader<std::string>::read(Source& source, std::string& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kString) return fail(source.invalid_type(expected()));
  auto value = source.read_string();
  if (!value) return fail(std::move(value).error());
  out = std::move(*value);
  return {};
}

ReadResult<void> Reader<bool>::read(Source& source, bool& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kBool) return fail(source.invalid_type(expected()));
  auto value = source.read_bool();
  if (!value) return fail(std::move(value).error());
  out = *value;
  return {};
}

ReadResult<void> Reader<nlohmann::json>::read(Source& source, nlohmann::json& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  switch (*kind) {
    case ValueKind::kNull: out = nullptr; return source.read_null();
    case ValueKind::kBool: {
      auto v = source.read_bool();
      if (!v) return fail(std::move(v).error());
      out = *v;
      return {};
    }
    case ValueKind::kNumber: {
      auto v = source.read_number();
      if (!v) return fail(std::move(v).error());
      if (v->kind == Number::Kind::kUnsigned) out = v->u;
      else if (v->kind == Number::Kind::kSigned) out = v->i;
      else out = v->f;
      return {};
    }
    case ValueKind::kString: {
      auto v = source.read_string();
      if (!v) return fail(std::move(v).error());
      out = std::move(*v);
      return {};
    }
    case ValueKind::kArray: {
      if (auto done = source.begin_array(); !done) return done;
      nlohmann::json items = nlohmann::json::array();
      for (;;) {
        auto more = source.next_element();
        if (!more) return fail(std::move(more).error());
        if (!*more) break;
        nlohmann::json item;
        if (auto done = read(source, item); !done) return done;
        items.push_back(std::move(item));
      }
      out = std::move(items);
      return {};
    }
    case ValueKind::kObject: {
      if (auto done = source.begin_object(); !done) return done;
      nlohmann::json items = nlohmann::json::object();
      for (;;) {
        auto key = source.next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) break;
        nlohmann::json item;
        if (auto done = read(source, item); !done) return done;
        items[std::move(**key)] = std::move(item);
      }
      out = std::move(items);
      return {};
    }
  }
  return {};
}

namespace detail {

ReadResult<std::uint64_t> read_unsigned(Source& source, std::uint64_t max, std::string_view name) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kNumber) return fail(source.invalid_type(name));
  auto number = source.read_number();
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::kUnsigned:
      if (number->u > max) return fail(source.invalid_value(describe_number(*number), name));
      return number->u;
    case Number::Kind::kSigned:
      return fail(source.invalid_value(describe_number(*number), name));
    case Number::Kind::kFloat:
      return fail(source.data_error("invalid type: " + describe_number(*number) + ", expected " +
                                    std::string(name)));
  }
  return std::uint64_t{0};
}

ReadResult<std::int64_t> read_signed(Source& source, std::int64_t min, std::int64_t max,
                                     std::string_view name) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kNumber) return fail(source.invalid_type(name));
  auto number = source.read_number();
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::kUnsigned:
      if (number->u > static_cast<std::uint64_t>(max)) {
        return fail(source.invalid_value(describe_number(*number), name));
      }
      return static_cast<std::int64_t>(number->u);
    case Number::Kind::kSigned:
      if (number->i < min) return fail(source.invalid_value(describe_number(*number), name));
      return number->i;
    case Number::Kind::kFloat:
      return fail(source.data_error("invalid type: " + describe_number(*number) + ", expected " +
                                    std::string(name)));
  }
  return std::int64_t{0};
}

ReadResult<double> read_float(Source& source, std::string_view name) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kNumber) return fail(source.invalid_type(name));
  auto number = source.read_number();
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::kUnsigned: return static_cast<double>(number->u);
    case Number::Kind::kSigned: return static_cast<double>(number->i);
    case Number::Kind::kFloat: return number->f;
  }
  return 0.0;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Enumerations.

std::string expected_names(const std::vector<std::string_view>& names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) {
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  std::string out = "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ", ";
    out += "`" + std::string(names[k]) + "`";
  }
  return out;
}

namespace {

ReadResult<std::size_t> match_variant(Source& source, const std::string& name,
                                      const std::vector<std::string_view>& names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) return k;
  }
  return fail(source.data_error("unknown variant `" + name + "`, expected " +
                                expected_names(names)));
}

}  // namespace

ReadResult<std::size_t> read_variant(Source& source, const std::vector<std::string_view>& names) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == ValueKind::kString) {
    auto name = source.read_string();
    if (!name) return fail(std::move(name).error());
    return match_variant(source, *name, names);
  }
  if (*kind != ValueKind::kObject) {
    if (source.positioned()) {
      auto* text = dynamic_cast<TextSource*>(&source);
      return fail(text->peek_error(ErrorKind::kSyntax, "expected value"));
    }
    return fail(source.invalid_type("string or map"));
  }
  // {"name": null} names the same value.
  if (auto done = source.begin_object(); !done) return fail(std::move(done).error());
  auto key = source.next_key();
  if (!key) return fail(std::move(key).error());
  if (!*key) return fail(source.error_here(ErrorKind::kSyntax, "expected value"));
  auto index = match_variant(source, **key, names);
  if (!index) return index;
  auto unit = source.peek();
  if (!unit) return fail(std::move(unit).error());
  if (*unit != ValueKind::kNull) return fail(source.invalid_type("unit variant"));
  if (auto done = source.read_null(); !done) return fail(std::move(done).error());
  auto end = source.next_key();
  if (!end) return fail(std::move(end).error());
  if (*end) return fail(source.error_here(ErrorKind::kSyntax, "expected value"));
  return index;
}

// ---------------------------------------------------------------------------------------------
// Structures.

namespace detail {

std::string StructEngine::expected() const {
  if (name_.find("::") != std::string::npos) return "struct variant " + name_;
  return "struct " + name_;
}

std::string StructEngine::array_expected() const {
  return "struct " + name_ + " with " + std::to_string(array_fields_) +
         (array_fields_ == 1 ? " element" : " elements");
}

ReadResult<void> StructEngine::read(Source& source, void* object) const {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == ValueKind::kObject) return read_object(source, object);
  if (*kind == ValueKind::kArray && array_fields_ > 0 && merged_.empty()) {
    return read_array(source, object);
  }
  return fail(source.invalid_type(expected()));
}

ReadResult<void> StructEngine::read_object(Source& source, void* object) const {
  if (auto done = source.begin_object(); !done) return done;
  std::vector<bool> seen(fields_.size(), false);
  std::vector<std::pair<std::string, std::unique_ptr<Source>>> entries;
  for (;;) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    std::size_t index = 0;
    while (index < fields_.size() && fields_[index].key != **key) ++index;
    if (index < fields_.size()) {
      if (seen[index]) return fail(source.key_error("duplicate field `" + **key + "`"));
      seen[index] = true;
      if (auto done = fields_[index].read(source, object); !done) return done;
    } else if (!merged_.empty()) {
      auto captured = source.capture();
      if (!captured) return fail(std::move(captured).error());
      entries.emplace_back(std::move(**key), std::move(*captured));
    } else if (auto done = source.skip(); !done) {
      return done;
    }
  }
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    if (!seen[k] && fields_[k].presence == Presence::kRequired) {
      return fail(source.data_error("missing field `" + fields_[k].key + "`"));
    }
  }
  for (const auto& merged : merged_) {
    auto done = merged.read(entries, merged.member(object));
    if (!done) {
      ReadError error = std::move(done).error();
      ReadError here = source.data_error("");
      error.line = here.line;
      error.column = here.column;
      return fail(std::move(error));
    }
  }
  return {};
}

ReadResult<void> StructEngine::read_array(Source& source, void* object) const {
  if (auto done = source.begin_array(); !done) return done;
  std::size_t count = std::min(array_fields_, fields_.size());
  for (std::size_t k = 0; k < count; ++k) {
    auto more = source.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) {
      bool rest_defaulted = true;
      for (std::size_t j = k; j < count; ++j) {
        rest_defaulted = rest_defaulted && fields_[j].presence == Presence::kDefaulted;
      }
      if (rest_defaulted) return {};
      return fail(source.data_error("invalid length " + std::to_string(k) + ", expected " +
                                    array_expected()));
    }
    if (auto done = fields_[k].read(source, object); !done) return done;
  }
  auto more = source.next_element();
  if (!more) return fail(std::move(more).error());
  if (*more) {
    if (source.positioned()) {
      return fail(source.error_here(ErrorKind::kSyntax, "trailing characters"));
    }
    return fail(source.data_error("invalid length " + std::to_string(count + 1) +
                                  ", expected fewer elements in array"));
  }
  return {};
}

ReadResult<void> StructEngine::read_entries(
    std::vector<std::pair<std::string, std::unique_ptr<Source>>>& entries, void* object) const {
  std::vector<bool> seen(fields_.size(), false);
  for (auto it = entries.begin(); it != entries.end();) {
    std::size_t index = 0;
    while (index < fields_.size() && fields_[index].key != it->first) ++index;
    if (index == fields_.size()) {
      ++it;
      continue;
    }
    if (seen[index]) return fail(it->second->data_error("duplicate field `" + it->first + "`"));
    seen[index] = true;
    if (auto done = fields_[index].read(*it->second, object); !done) return done;
    it = entries.erase(it);
  }
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    if (!seen[k] && fields_[k].presence == Presence::kRequired) {
      return fail(ReadError{ErrorKind::kData, "missing field `" + fields_[k].key + "`", 0, 0});
    }
  }
  for (const auto& merged : merged_) {
    if (auto done = merged.read(entries, merged.member(object)); !done) return done;
  }
  return {};
}

}  // namespace detail
}  // namespace mireudam::json
