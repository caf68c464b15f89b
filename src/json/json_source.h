// What every JSON reader pulls from: the Source interface, its errors and its numbers.
// Callers include json/json_read.h, which brings this in; a caller may implement Source to wrap
// another (adding checks) and must then route every call through the wrapped one.
// Thread rule: a Source is used by one thread at a time; errors and numbers are plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace mireudam::json {

// What kind of failure a reading error is; the load reports it as 형식 / 중간에 끝남 / 문법 /
// 입출력.
enum class ErrorKind {
  kData,    // well-formed JSON that does not fit the type
  kEof,     // the text ended early ("EOF while parsing ...")
  kSyntax,  // malformed text, trailing characters, recursion limit
  kIo,      // the underlying read failed
};

struct ReadError {
  ErrorKind kind = ErrorKind::kData;
  std::string message;     // e.g. "missing field `name`"
  std::size_t line = 0;    // from 1; 0 when the error has no position (argument mode)
  std::size_t column = 0;  // bytes from the start of the line

  bool has_position() const { return line != 0; }
  // The message, followed by " at line L column C" when the error has a position.
  std::string text() const;
};

template <class T>
using ReadResult = Result<T, ReadError>;

// "JSON 형식 오류(3행 5열)": the kind and the position of a reading failure, for sentences that
// must not quote file contents.
std::string json_error_text(const ReadError& error);

enum class ValueKind { kNull, kBool, kNumber, kString, kArray, kObject };

// A JSON number as read: an integer without fraction or exponent that fits u64 (or, negative,
// i64) stays an integer; everything else is a float.
struct Number {
  enum class Kind { kUnsigned, kSigned, kFloat };
  Kind kind = Kind::kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  // The number as written, for a float read from text (so that it can be rounded once to a
  // narrower type); empty for a parsed value. Valid while the source's text is.
  std::string_view text;
};

// The text a message uses for a value found: "integer `-1`", "floating point `2.0`".
std::string describe_number(const Number& number);
// "string \"2\"" with the text escaped as the messages show it.
std::string describe_string(std::string_view text);

// A stream of JSON values. Readers pull from it; the two implementations are the text reader
// (positions, duplicate and depth checks) and the value walker (argument mode).
class Source {
 public:
  virtual ~Source() = default;

  // The kind of the next value, after white space. Fails at the end of the text or on a
  // character that cannot start a value. Does not consume the value.
  virtual ReadResult<ValueKind> peek() = 0;
  virtual ReadResult<void> read_null() = 0;
  virtual ReadResult<bool> read_bool() = 0;
  virtual ReadResult<Number> read_number() = 0;
  virtual ReadResult<std::string> read_string() = 0;
  // Opens an array; next_element() is true while another element follows and false once the
  // array closed. Depth is checked when an array or object opens.
  virtual ReadResult<void> begin_array() = 0;
  virtual ReadResult<bool> next_element() = 0;
  // Opens an object; next_key() gives each key (its colon consumed) and nothing once it closed.
  virtual ReadResult<void> begin_object() = 0;
  virtual ReadResult<std::optional<std::string>> next_key() = 0;
  // Passes over the next value, checking that it is well-formed.
  virtual ReadResult<void> skip() = 0;
  // Takes the next value aside as a source of its own, read later (merged members).
  virtual ReadResult<std::unique_ptr<Source>> capture() = 0;
  // An error at the current position (just after what was consumed last).
  virtual ReadError error_here(ErrorKind kind, std::string message) const = 0;
  // A data error at the end of the key read last (duplicate keys).
  virtual ReadError key_error(std::string message) const = 0;
  // Whether errors carry positions (text) or not (a parsed value).
  virtual bool positioned() const = 0;

  ReadError data_error(std::string message) const {
    return error_here(ErrorKind::kData, std::move(message));
  }

  // "invalid type: <value found>, expected <expected>". Consumes a scalar to describe it (a
  // malformed one gives its own syntax error instead); arrays and objects are not consumed.
  ReadError invalid_type(std::string_view expected);
  ReadError invalid_value(std::string_view found, std::string_view expected) const;
};

// Passes over the next value through the source's own calls (so a source that wraps another sees
// every nested key), checking that it is well-formed.
ReadResult<void> walk_value(Source& source);

}  // namespace mireudam::json
