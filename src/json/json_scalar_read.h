// Typed readers for single values: the Reader<T> traits for text, booleans, the integer widths,
// floats, any JSON value, and enumerations named by EnumNames. Callers include json/json_read.h.
// Thread rule: the readers hold no state and may run on any thread, each on its own Source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_source.h"

namespace mireudam::json {

// Typed readers. Specialise Reader<T> with
//   static ReadResult<void> read(Source&, T&);  static std::string expected();
// Provided here: std::string, bool, the integer widths (std::uint64_t is "u64"; a field described
// as "usize" reads through detail::read_unsigned with that name), float, double, nlohmann::json
// (any value) and enumerations that have EnumNames. json/json_struct_read.h adds std::vector,
// std::optional, std::map with text or enumeration keys, and structures that have a StructReader.
template <class T, class = void>
struct Reader;

// ---------------------------------------------------------------------------------------------
// Scalars.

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
ReadResult<float> read_float32(Source& source, std::string_view name);
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>)
    return "i64";
  else
    static_assert(sizeof(I) == 0, "unsupported integer width");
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

// A float is rounded once, from the number as written, to the nearest value of its own width; a
// 32-bit float beyond that width's range reads as an infinity.
template <class F>
struct Reader<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static ReadResult<void> read(Source& source, F& out) {
    if constexpr (std::is_same_v<F, float>) {
      auto v = detail::read_float32(source, expected());
      if (!v) return fail(std::move(v).error());
      out = *v;
    } else {
      auto v = detail::read_float(source, expected());
      if (!v) return fail(std::move(v).error());
      out = static_cast<F>(*v);
    }
    return {};
  }
  static std::string expected() { return sizeof(F) == 4 ? "f32" : "f64"; }
};

// ---------------------------------------------------------------------------------------------
// Enumerations: an enumerated value is its name as a JSON string, or an object whose only key is
// the name with null as its value. Specialise EnumNames<E> with
//   static constexpr std::array<std::pair<E, std::string_view>, N> kNames{{...}};
// in declaration order.
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  EnumNames<E>::kNames;
};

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

// ---------------------------------------------------------------------------------------------
// Any JSON value, kept as it is.
template <>
struct Reader<nlohmann::json> {
  static ReadResult<void> read(Source& source, nlohmann::json& out);
  static std::string expected() { return "any valid JSON value"; }
};

// Any JSON value in which no object gives a key twice (a repeated key is a data error), for
// callers that rewrite a file and must not silently drop one of two values.
ReadResult<void> read_value_unique_keys(Source& source, nlohmann::json& out);

}  // namespace mireudam::json
