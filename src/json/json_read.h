// Strict JSON reading into the program's own types: one streaming reader for the whole program.
//
// A document is read either from text (file mode: record files, settings, catalogs; errors carry
// "line L column C", columns counted in bytes) or from a value already parsed (argument mode: the
// page's command arguments; errors carry no position). Both run the same typed readers, so a type
// is described once. The reading rules: keys match exactly; keys a type does not own are passed
// over but must still be well-formed; a duplicate owned key fails; required keys are checked when
// the object closes, in the type's declared order; merged ("flattened") members are read after
// that; integers and floats are kept apart; nothing of a partly read value is ever returned.
//
// Thread rule: a Source is used by one thread at a time; StructReader and the Reader traits are
// immutable after construction and may be shared.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/result.h"

namespace mireudam::json {

// What kind of failure a reading error is; the load reports it as 형식 / 중간에 끝남 / 문법 / 입출력.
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

// Typed readers. Specialise Reader<T> with
//   static ReadResult<void> read(Source&, T&);  static std::string expected();
// Provided: std::string, bool, the integer widths (std::uint64_t is "u64"; a field described as
// "usize" reads through detail::read_unsigned with that name), float, double, std::vector, std::optional,
// std::map with text or enumeration keys, nlohmann::json (any value), enumerations that have
// EnumNames, and structures that have a StructReader (see describe() below).
template <class T, class = void>
struct Reader;

// Reads one whole document from text: drops a leading UTF-8 byte-order mark, allows white space
// around the value and refuses anything else ("trailing characters").
template <class T>
ReadResult<T> read_text(std::string_view text);

// Reads a value already parsed (argument mode; errors have no position).
template <class T>
ReadResult<T> read_value(const nlohmann::json& value);

// Parses text strictly into a JSON value (later duplicate keys replace earlier ones, as a value
// keeps one entry per key).
ReadResult<nlohmann::json> parse_text(std::string_view text);

// Passes over the next value through the source's own calls (so a source that wraps another sees
// every nested key), checking that it is well-formed.
ReadResult<void> walk_value(Source& source);

// Source factories, for callers that drive a reader themselves.
std::unique_ptr<Source> text_source(std::string_view text);
std::unique_ptr<Source> value_source(const nlohmann::json& value);
// After a document's value: fails with "trailing characters" unless only white space is left.
ReadResult<void> finish_text(Source& source);

// ---------------------------------------------------------------------------------------------
// Enumerations: an enumerated value is its name as a JSON string, or an object whose only key is
// the name with null as its value. Specialise EnumNames<E> with
//   static constexpr std::array<std::pair<E, std::string_view>, N> kNames{{...}};
// in declaration order.
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::kNames; };

// The name of an enumerated value (for writing).
template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
  for (const auto& [v, name] : EnumNames<E>::kNames) {
    if (v == value) return name;
  }
  return {};
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(const std::vector<std::string_view>& names);
// Reads a variant identifier and returns its index in `names`, or the unknown-variant error.
ReadResult<std::size_t> read_variant(Source& source, const std::vector<std::string_view>& names);

// ---------------------------------------------------------------------------------------------
// Structures. A StructReader lists the keys a type owns, in the type's declared order:
//
//   const json::StructReader<Note>& describe(std::type_identity<Note>) {
//     static const auto reader = json::StructReader<Note>("Note")
//         .required("studentId", &Note::student_id)
//         .defaulted("tags", &Note::tags)
//         .optional("activity", &Note::activity)
//         .merged(&Note::meta, describe(std::type_identity<RecordMeta>{}));
//     return reader;
//   }
//
// Declare describe() next to the type (found by argument-dependent lookup); Reader<T> then
// reads T. Required: absent fails "missing field"; defaulted: absent keeps the member's initial
// value, null fails; optional (std::optional member): absent or null gives no value.
enum class Presence { kRequired, kDefaulted, kOptional };

template <class T>
class StructReader;

template <class T>
concept Described = requires(std::type_identity<T> tag) {
  { describe(tag) } -> std::same_as<const StructReader<T>&>;
};

namespace detail {

using FieldRead = std::function<ReadResult<void>(Source&, void*)>;

struct FieldSpec {
  std::string key;
  Presence presence = Presence::kRequired;
  FieldRead read;  // reads the value into the object
};

struct MergedSpec {
  std::function<void*(void*)> member;  // the merged member inside the object
  std::function<ReadResult<void>(std::vector<std::pair<std::string, std::unique_ptr<Source>>>&,
                                 void*)>
      read;  // reads the member from the entries left over, taking the ones it owns
};

// The shared engine behind StructReader<T>; works on type-erased objects.
class StructEngine {
 public:
  StructEngine(std::string name, std::size_t array_fields)
      : name_(std::move(name)), array_fields_(array_fields) {}

  ReadResult<void> read(Source& source, void* object) const;
  // Reads owned keys out of captured entries (when this structure is merged into another).
  ReadResult<void> read_entries(
      std::vector<std::pair<std::string, std::unique_ptr<Source>>>& entries, void* object) const;
  std::string expected() const;  // "struct Note"
  std::string array_expected() const;

  std::string name_;
  std::size_t array_fields_;
  std::vector<FieldSpec> fields_;
  std::vector<MergedSpec> merged_;

 private:
  ReadResult<void> read_object(Source& source, void* object) const;
  ReadResult<void> read_array(Source& source, void* object) const;
};

}  // namespace detail

template <class T>
class StructReader {
 public:
  // name: the type's name as messages show it ("Class", "ChatTarget::Student" is written as
  // "variant ChatTarget::Student"). array_fields: the field count when the array form is
  // accepted, 0 when only objects are.
  explicit StructReader(std::string name, std::size_t array_fields = 0)
      : engine_(std::move(name), array_fields) {}

  template <class F>
  StructReader&& required(std::string key, F T::*member) && {
    add(std::move(key), Presence::kRequired, member);
    return std::move(*this);
  }
  template <class F>
  StructReader&& defaulted(std::string key, F T::*member) && {
    add(std::move(key), Presence::kDefaulted, member);
    return std::move(*this);
  }
  template <class F>
  StructReader&& optional(std::string key, std::optional<F> T::*member) && {
    add(std::move(key), Presence::kOptional, member);
    return std::move(*this);
  }
  // A key read by a function of the caller's (untagged unions, values with extra rules).
  StructReader&& custom(std::string key, Presence presence,
                        std::function<ReadResult<void>(Source&, T&)> read) && {
    engine_.fields_.push_back(detail::FieldSpec{
        std::move(key), presence,
        [read = std::move(read)](Source& s, void* o) { return read(s, *static_cast<T*>(o)); }});
    return std::move(*this);
  }
  // A member whose keys sit in this object (record metadata): read after the object closed and
  // its own required keys were checked; its errors take the position after the closing brace.
  template <class M>
  StructReader&& merged(M T::*member, const StructReader<M>& reader) && {
    const detail::StructEngine* inner = &reader.engine();
    engine_.merged_.push_back(detail::MergedSpec{
        [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); },
        [inner](auto& entries, void* m) { return inner->read_entries(entries, m); }});
    return std::move(*this);
  }
  // The keys left over after every merged member took its own (e.g. a record's further keys).
  StructReader&& rest(
      std::function<ReadResult<void>(
          std::vector<std::pair<std::string, std::unique_ptr<Source>>>&, T&)>
          read) && {
    engine_.merged_.push_back(detail::MergedSpec{
        [](void* o) { return o; },
        [read = std::move(read)](auto& entries, void* o) {
          return read(entries, *static_cast<T*>(o));
        }});
    return std::move(*this);
  }

  ReadResult<void> read_into(Source& source, T& object) const {
    return engine_.read(source, &object);
  }
  ReadResult<T> read(Source& source) const {
    T object{};
    auto done = engine_.read(source, &object);
    if (!done) return fail(std::move(done).error());
    return object;
  }
  std::string expected() const { return engine_.expected(); }
  const detail::StructEngine& engine() const { return engine_; }

 private:
  template <class F>
  void add(std::string key, Presence presence, F T::*member) {
    engine_.fields_.push_back(detail::FieldSpec{
        std::move(key), presence, [member](Source& s, void* o) {
          return Reader<F>::read(s, static_cast<T*>(o)->*member);
        }});
  }

  detail::StructEngine engine_;
};

// ---------------------------------------------------------------------------------------------
// Reader specialisations.

template <>
struct Reader<std::string> {
  static ReadResult<void> read(Source& source, std::string& out);
  static std::string expected() { return "a string"; }
};

template <>
struct Reader<bool> {
  static ReadResult<void> read(Source& source, bool& out);
  static std::string expected() { return "a boolean"; }
};

namespace detail {
ReadResult<std::uint64_t> read_unsigned(Source& source, std::uint64_t max, std::string_view name);
ReadResult<std::int64_t> read_signed(Source& source, std::int64_t min, std::int64_t max,
                                     std::string_view name);
ReadResult<double> read_float(Source& source, std::string_view name);
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else static_assert(sizeof(I) == 0, "unsupported integer width");
}
}  // namespace detail

template <class I>
struct Reader<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static ReadResult<void> read(Source& source, I& out) {
    if constexpr (std::is_unsigned_v<I>) {
      auto v = detail::read_unsigned(source, std::numeric_limits<I>::max(), expected());
      if (!v) return fail(std::move(v).error());
      out = static_cast<I>(*v);
    } else {
      auto v = detail::read_signed(source, std::numeric_limits<I>::min(),
                                   std::numeric_limits<I>::max(), expected());
      if (!v) return fail(std::move(v).error());
      out = static_cast<I>(*v);
    }
    return {};
  }
  static std::string expected() { return std::string(detail::integer_name<I>()); }
};

template <class F>
struct Reader<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static ReadResult<void> read(Source& source, F& out) {
    auto v = detail::read_float(source, expected());
    if (!v) return fail(std::move(v).error());
    out = static_cast<F>(*v);
    return {};
  }
  static std::string expected() { return sizeof(F) == 4 ? "f32" : "f64"; }
};

template <class T>
struct Reader<std::optional<T>> {
  static ReadResult<void> read(Source& source, std::optional<T>& out) {
    auto kind = source.peek();
    if (!kind) return fail(std::move(kind).error());
    if (*kind == ValueKind::kNull) {
      out.reset();
      return source.read_null();
    }
    T value{};
    auto done = Reader<T>::read(source, value);
    if (!done) return done;
    out = std::move(value);
    return {};
  }
  static std::string expected() { return "option"; }
};

template <class T>
struct Reader<std::vector<T>> {
  static ReadResult<void> read(Source& source, std::vector<T>& out) {
    auto kind = source.peek();
    if (!kind) return fail(std::move(kind).error());
    if (*kind != ValueKind::kArray) return fail(source.invalid_type(expected()));
    if (auto open = source.begin_array(); !open) return open;
    std::vector<T> items;
    for (;;) {
      auto more = source.next_element();
      if (!more) return fail(std::move(more).error());
      if (!*more) break;
      T item{};
      if (auto done = Reader<T>::read(source, item); !done) return done;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
  }
  static std::string expected() { return "a sequence"; }
};

template <NamedEnum E>
struct Reader<E> {
  static ReadResult<void> read(Source& source, E& out) {
    static const std::vector<std::string_view> names = [] {
      std::vector<std::string_view> n;
      for (const auto& entry : EnumNames<E>::kNames) n.push_back(entry.second);
      return n;
    }();
    auto index = read_variant(source, names);
    if (!index) return fail(std::move(index).error());
    out = EnumNames<E>::kNames[*index].first;
    return {};
  }
  static std::string expected() { return "variant identifier"; }
};

namespace detail {
// Map keys: text, or an enumeration's name.
template <class K>
struct KeyReader;
template <>
struct KeyReader<std::string> {
  static ReadResult<void> read(Source&, const std::string& key, std::string& out) {
    out = key;
    return {};
  }
};
template <NamedEnum E>
struct KeyReader<E> {
  static ReadResult<void> read(Source& source, const std::string& key, E& out) {
    for (const auto& [value, name] : EnumNames<E>::kNames) {
      if (name == key) {
        out = value;
        return {};
      }
    }
    std::vector<std::string_view> names;
    for (const auto& entry : EnumNames<E>::kNames) names.push_back(entry.second);
    return fail(source.data_error("unknown variant `" + key + "`, expected " +
                                  expected_names(names)));
  }
};
}  // namespace detail

// A map: later duplicate keys replace earlier ones.
template <class K, class V>
struct Reader<std::map<K, V>> {
  static ReadResult<void> read(Source& source, std::map<K, V>& out) {
    auto kind = source.peek();
    if (!kind) return fail(std::move(kind).error());
    if (*kind != ValueKind::kObject) return fail(source.invalid_type(expected()));
    if (auto open = source.begin_object(); !open) return open;
    std::map<K, V> items;
    for (;;) {
      auto key = source.next_key();
      if (!key) return fail(std::move(key).error());
      if (!*key) break;
      K k{};
      if (auto done = detail::KeyReader<K>::read(source, **key, k); !done) return done;
      V v{};
      if (auto done = Reader<V>::read(source, v); !done) return done;
      items.insert_or_assign(std::move(k), std::move(v));
    }
    out = std::move(items);
    return {};
  }
  static std::string expected() { return "a map"; }
};

// Any JSON value, kept as it is.
template <>
struct Reader<nlohmann::json> {
  static ReadResult<void> read(Source& source, nlohmann::json& out);
  static std::string expected() { return "any valid JSON value"; }
};

template <Described T>
struct Reader<T> {
  static ReadResult<void> read(Source& source, T& out) {
    return describe(std::type_identity<T>{}).read_into(source, out);
  }
  static std::string expected() { return describe(std::type_identity<T>{}).expected(); }
};

// ---------------------------------------------------------------------------------------------

template <class T>
ReadResult<T> read_text(std::string_view text) {
  auto source = text_source(text);
  T value{};
  if (auto done = Reader<T>::read(*source, value); !done) return fail(std::move(done).error());
  if (auto done = finish_text(*source); !done) return fail(std::move(done).error());
  return value;
}

template <class T>
ReadResult<T> read_value(const nlohmann::json& value) {
  auto source = value_source(value);
  T out{};
  if (auto done = Reader<T>::read(*source, out); !done) return fail(std::move(done).error());
  return out;
}

}  // namespace mireudam::json
