// Typed readers for compound values: structures described once by a StructReader (keys, presence,
// merged members, an optional array form) and the containers std::vector, std::optional and
// std::map over any readable type. Callers include json/json_read.h and declare describe() next
// to their type. Thread rule: a StructReader is immutable after construction and may be shared.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_scalar_read.h"
#include "json/json_source.h"

namespace mireudam::json {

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
//
// The array form: a structure without merged members and with at least one required key may
// also be written as an array of its members' values in declared order, one element per key
// (optional ones included; null gives no value, as in the object). Fewer elements fail
// "invalid length N, expected struct T with K elements"; more fail "trailing characters" in text
// and "invalid length N, expected fewer elements in array" in a parsed value. A structure that
// calls short_arrays() also takes an array that stops before trailing members which are optional
// (absent) or defaulted (their initial value); the expectation still names every member. A
// structure of
// only optional or defaulted keys, and one with merged members (the record files), is read only
// from an object.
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
  // The array form follows from the keys (see above).
  static constexpr std::size_t kArrayFromKeys = static_cast<std::size_t>(-1);

  StructEngine(std::string name, std::size_t array_fields)
      : name_(std::move(name)), array_fields_(array_fields) {}

  ReadResult<void> read(Source& source, void* object) const;
  // Reads the array form's elements from an array already opened (a tagged value whose tag
  // stood first); closes the array.
  ReadResult<void> read_elements(Source& source, void* object) const;
  // Reads owned keys out of captured entries (when this structure is merged into another).
  ReadResult<void> read_entries(
      std::vector<std::pair<std::string, std::unique_ptr<Source>>>& entries, void* object) const;
  std::string expected() const;  // "struct Note"
  std::string array_expected() const;
  // The number of elements of the array form; 0 when the structure has none.
  std::size_t array_fields() const;

  std::string name_;
  std::size_t array_fields_;  // kArrayFromKeys, 0 (objects only) or the element count
  bool short_arrays_ = false;  // trailing optional or defaulted elements may be left out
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
  // accepted, 0 when only objects are; left out, it follows from the keys (see above).
  explicit StructReader(std::string name,
                        std::size_t array_fields = detail::StructEngine::kArrayFromKeys)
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
  // Lets the array form stop before trailing optional or defaulted members.
  StructReader&& short_arrays() && {
    engine_.short_arrays_ = true;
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
  StructReader&& rest(std::function<ReadResult<void>(
                          std::vector<std::pair<std::string, std::unique_ptr<Source>>>&, T&)>
                          read) && {
    engine_.merged_.push_back(detail::MergedSpec{[](void* o) { return o; },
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
        std::move(key), presence,
        [member](Source& s, void* o) { return Reader<F>::read(s, static_cast<T*>(o)->*member); }});
  }

  detail::StructEngine engine_;
};

// ---------------------------------------------------------------------------------------------
// Containers.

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
    return fail(
        source.data_error("unknown variant `" + key + "`, expected " + expected_names(names)));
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

// ---------------------------------------------------------------------------------------------
// Structures that have a StructReader.
template <Described T>
struct Reader<T> {
  static ReadResult<void> read(Source& source, T& out) {
    return describe(std::type_identity<T>{}).read_into(source, out);
  }
  static std::string expected() { return describe(std::type_identity<T>{}).expected(); }
};

}  // namespace mireudam::json
