// The Source's shared parts: error texts, the descriptions of values found, and the walk that
// passes over a value through any source.
#include "json/json_source.h"

#include <charconv>
#include <system_error>

#include "json/quoted_text.h"

namespace mireudam::json {

// Turns reading failures and the values that caused them into message text, and passes over values
// nobody wants. The describe functions supply the "found" half of a message, and invalid_type and
// invalid_value join it to what was expected. Both end in data_error, so the source itself decides
// which position the error carries.
std::string ReadError::text() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Uses only the kind and position and leaves the message out, since that may quote the input. An
// error without a position shows its zeros: "JSON 형식 오류(0행 0열)".
std::string json_error_text(const ReadError& error) {
  const char* category = "형식";
  switch (error.kind) {
    case ErrorKind::kData:
      category = "형식";
      break;
    case ErrorKind::kIo:
      category = "입출력";
      break;
    case ErrorKind::kEof:
      category = "중간에 끝남";
      break;
    case ErrorKind::kSyntax:
      category = "문법";
      break;
  }
  return std::string("JSON ") + category + " 오류(" + std::to_string(error.line) + "행 " +
         std::to_string(error.column) + "열)";
}

namespace {

std::string format_float(double value) {
  // Fixed notation can be long: the largest double has 309 digits before the point, and the
  // smallest need over 320 characters after "0.".
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
  // The shortest fixed form of 2.0 is "2"; the suffix keeps it from looking like an integer in a
  // message that complains about a float.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::kUnsigned:
      return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::kSigned:
      return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::kFloat:
      return "floating point `" + format_float(number.f) + "`";
  }
  return {};
}

std::string describe_string(std::string_view text) { return "string " + quoted_text(text); }

// A scalar is read before the error is made, so the error's position falls just after that value.
// If peeking or reading fails, that failure is returned in place of the type error.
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
    case ValueKind::kArray:
      found = "sequence";
      break;
    case ValueKind::kObject:
      found = "map";
      break;
  }
  return data_error("invalid type: " + found + ", expected " + std::string(expected));
}

// Consumes nothing: the caller has already read the value and passes its description.
ReadError Source::invalid_value(std::string_view found, std::string_view expected) const {
  return data_error("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

// Scalars are read in full and dropped, so a malformed one still fails. Nesting is followed by
// recursion, one call per level.
ReadResult<void> walk_value(Source& source) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  switch (*kind) {
    case ValueKind::kNull:
      return source.read_null();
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
        // The only successful way out of the loop, reached once the source has consumed the
        // closing bracket; an empty array gets here on the first pass.
        if (!*more) return {};
        if (auto done = walk_value(source); !done) return done;
      }
    }
    case ValueKind::kObject: {
      if (auto done = source.begin_object(); !done) return done;
      for (;;) {
        // The key's text is dropped and not compared with earlier ones; a source that cares about
        // repeated keys has to check inside its own next_key.
        auto key = source.next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) return {};
        if (auto done = walk_value(source); !done) return done;
      }
    }
  }
  return {};
}

}  // namespace mireudam::json
