// The readers of single values: text, booleans, numbers of each width, any JSON value and
// enumerations, with the messages a wrong type or value gives.
#include "json/json_scalar_read.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "json/json_text_source.h"

namespace mireudam::json {

// Pulls one JSON value from a Source and hands it back as text, a boolean, a number, a whole JSON
// tree or an index into a list of names. The readers peek at the kind first, so a wrong type is
// reported by what was found, and they pass the first failure straight up. Numbers share one path:
// next_number fetches the value, then the caller's width decides whether it fits. The text and
// boolean readers assign their output only after the read succeeded, so a failure leaves the old
// value there.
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

namespace {

// What an object does with a key it already gave. read_any hands the choice down its recursion, so
// it holds at every depth.
enum class RepeatedKeys { kLaterWins, kRefused };

// Recurses once per nesting level and relies on the source's depth check when an array or object
// opens. Containers are built in a local and moved to `out` only after they close, so a failure
// inside one never leaves half of it in `out`.
ReadResult<void> read_any(Source& source, nlohmann::json& out, RepeatedKeys repeated) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  switch (*kind) {
    case ValueKind::kNull:
      out = nullptr;
      return source.read_null();
    case ValueKind::kBool: {
      auto v = source.read_bool();
      if (!v) return fail(std::move(v).error());
      out = *v;
      return {};
    }
    case ValueKind::kNumber: {
      auto v = source.read_number();
      if (!v) return fail(std::move(v).error());
      // Keeping the three number types apart preserves the distinction in the tree: 5 stays an
      // integer and 5.0 stays a float when it is written out again.
      if (v->kind == Number::Kind::kUnsigned)
        out = v->u;
      else if (v->kind == Number::Kind::kSigned)
        out = v->i;
      else
        out = v->f;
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
      // A default-constructed json is null, so without this an empty `[]` would come back as null.
      nlohmann::json items = nlohmann::json::array();
      for (;;) {
        auto more = source.next_element();
        if (!more) return fail(std::move(more).error());
        if (!*more) break;
        nlohmann::json item;
        if (auto done = read_any(source, item, repeated); !done) return done;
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
        // Checked before the value is read, because key_error points at the key read last and a
        // nested object would move that on. `items` belongs to this object alone, so {"a":{"a":1}}
        // passes while {"a":1,"a":2} is refused.
        if (repeated == RepeatedKeys::kRefused && items.contains(**key)) {
          return fail(source.key_error("duplicate field `" + **key + "`"));
        }
        nlohmann::json item;
        if (auto done = read_any(source, item, repeated); !done) return done;
        // Indexing overwrites an existing entry, which is how the later value wins: {"a":1,"a":2}
        // ends as {"a":2}. The key is moved here because this is its last use.
        items[std::move(**key)] = std::move(item);
      }
      out = std::move(items);
      return {};
    }
  }
  return {};
}

}  // namespace

ReadResult<void> Reader<nlohmann::json>::read(Source& source, nlohmann::json& out) {
  return read_any(source, out, RepeatedKeys::kLaterWins);
}

ReadResult<void> read_value_unique_keys(Source& source, nlohmann::json& out) {
  return read_any(source, out, RepeatedKeys::kRefused);
}

namespace detail {

namespace {

// The next value, which must be a number (else the wrong-type error naming `name`).
ReadResult<Number> next_number(Source& source, std::string_view name) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kNumber) return fail(source.invalid_type(name));
  return source.read_number();
}

}  // namespace

// The range is checked in 64 bits, before the caller narrows the result. For a u8, `max` is 255,
// so 256 gives "invalid value: integer `256`, expected u8" instead of wrapping to 0.
ReadResult<std::uint64_t> read_unsigned(Source& source, std::uint64_t max, std::string_view name) {
  auto number = next_number(source, name);
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::kUnsigned:
      if (number->u > max) return fail(source.invalid_value(describe_number(*number), name));
      return number->u;
    // Integers from zero up arrive as kUnsigned, so this one is negative and fits no unsigned
    // width.
    case Number::Kind::kSigned:
      return fail(source.invalid_value(describe_number(*number), name));
    case Number::Kind::kFloat:
      // The message is built by hand because the number is already consumed; invalid_type would
      // peek at whatever follows it. Even 2.0 is refused here, as "floating point `2.0`".
      return fail(source.data_error("invalid type: " + describe_number(*number) + ", expected " +
                                    std::string(name)));
  }
  return std::uint64_t{0};
}

// Each kind needs only one bound: an unsigned number can only be too large and a negative one only
// too small. This relies on `max` being zero or more, as the limits of a signed type are.
ReadResult<std::int64_t> read_signed(Source& source, std::int64_t min, std::int64_t max,
                                     std::string_view name) {
  auto number = next_number(source, name);
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::kUnsigned:
      // The cast keeps the comparison unsigned. For an i32, 2147483648 exceeds 2147483647 and
      // fails here; whatever passes fits the int64 cast below.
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

// Accepts integers as well as floats. Integers beyond 2^53 may lose their low digits in the
// conversion.
ReadResult<double> read_float(Source& source, std::string_view name) {
  auto number = next_number(source, name);
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::kUnsigned:
      return static_cast<double>(number->u);
    case Number::Kind::kSigned:
      return static_cast<double>(number->i);
    case Number::Kind::kFloat:
      return number->f;
  }
  return 0.0;
}

namespace {

// A double narrowed to a float, beyond the float range as an infinity of its sign (a plain
// conversion of such a value is undefined).
float narrow_to_float(double value) {
  // The float maximum is exact as a double, so the comparison has no rounding of its own: 1e39
  // becomes infinity. A NaN fails both tests and reaches the plain cast.
  if (value > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::numeric_limits<float>::infinity();
  }
  if (value < -static_cast<double>(std::numeric_limits<float>::max())) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

// The number text rounded once to a float. Out of range, the double already read says which
// way: an infinity above the float range, else the tiny value the double narrows to.
float float_from_text(std::string_view text, double as_double) {
  float value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // On a range error from_chars leaves `value` at 0, so returning it unchecked would turn 1e39
  // into 0. The end test also rejects text that was converted only in part.
  if (ec == std::errc() && ptr == end) return value;
  return narrow_to_float(as_double);
}

}  // namespace

ReadResult<float> read_float32(Source& source, std::string_view name) {
  auto number = next_number(source, name);
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::kUnsigned:
      // Goes straight to float, since a step through double could round twice. The largest u64,
      // about 1.8e19, is far inside the float range.
      return static_cast<float>(number->u);
    case Number::Kind::kSigned:
      return static_cast<float>(number->i);
    case Number::Kind::kFloat:
      // Rounding the written digits avoids a second rounding. 1.00000005960464477539062501 lies
      // just above the midpoint of two floats and should give the upper one, but as a double it
      // lands on the midpoint and would then narrow to 1.0.
      if (!number->text.empty()) return float_from_text(number->text, number->f);
      return narrow_to_float(number->f);
  }
  return 0.0F;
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

// Compares exactly, including case, and returns the first match. The index is what ties the name
// to the caller's own table, so `names` must keep that table's order.
ReadResult<std::size_t> match_variant(Source& source, const std::string& name,
                                      const std::vector<std::string_view>& names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) return k;
  }
  return fail(
      source.data_error("unknown variant `" + name + "`, expected " + expected_names(names)));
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
    // The same mismatch is a syntax error for text but a wrong-type data error for a parsed value.
    if (source.positioned()) {
      return fail(detail::text_peek_error(source, ErrorKind::kSyntax, "expected value"));
    }
    return fail(source.invalid_type("string or map"));
  }
  // {"name": null} names the same value.
  if (auto done = source.begin_object(); !done) return fail(std::move(done).error());
  auto key = source.next_key();
  if (!key) return fail(std::move(key).error());
  // An empty object names no variant.
  if (!*key) return fail(source.error_here(ErrorKind::kSyntax, "expected value"));
  // The name is checked before its value is looked at, so {"x": 1} with an unknown x reports the
  // name and not the 1.
  auto index = match_variant(source, **key, names);
  if (!index) return index;
  auto unit = source.peek();
  if (!unit) return fail(std::move(unit).error());
  if (*unit != ValueKind::kNull) return fail(source.invalid_type("unit variant"));
  if (auto done = source.read_null(); !done) return fail(std::move(done).error());
  // This call also consumes the closing brace; without it the source would stay inside the object
  // and the caller's next read would go wrong. A second key is refused even if its value is null.
  auto end = source.next_key();
  if (!end) return fail(std::move(end).error());
  if (*end) return fail(source.error_here(ErrorKind::kSyntax, "expected value"));
  return index;
}

}  // namespace mireudam::json
