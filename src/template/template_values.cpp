/*
 * Gives JSON values the behaviour of Python values inside a template: how they print, whether they
 * count as true, how they compare and what their type is called. Printing starts in to_text and
 * goes through to_repr, which calls itself for nested lists and dicts. Truth, equality and
 * ordering of numbers all rest on compare_numbers, so the three agree on what a number is worth.
 * The functions keep no state between calls.
 */
#include "template/template_values.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>

#include "text/utf8.h"

namespace mireudam::ai::template_values {
namespace {

using Json = nlohmann::ordered_json;

// Gives the shortest digits that read back as the same double, and keeps a decimal recognisable as
// one: 3.0 is formatted as "3", has no point or exponent, and becomes "3.0", while "1e+20" stays
// as it is.
std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

// Python prints a character in repr() unless it is a control, format, private-use, unassigned
// or separator character other than the space.
bool is_printable(char32_t c) {
  // The space is itself a U_SPACE_SEPARATOR, so it has to be let through before the switch.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    // What counts as unassigned depends on the Unicode data of the ICU in use, so an ICU upgrade
    // can turn an escaped character into a printed one.
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

std::string python_quoted(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are used only when the text holds a single quote and no double one: it's becomes
  // "it's". With both present the single quote delimits and is escaped inside.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = text::decode_utf8_at(text, pos);
    const std::string_view bytes = text.substr(pos, c.length);
    pos += c.length;
    if (c.value == static_cast<char32_t>(quote) || c.value == U'\\') {
      // Line feed, carriage return and tab are control characters, so their branches must stay
      // ahead of the hex escapes, or a line feed would come out as \x0a.
      out += '\\';
      out += bytes;
    } else if (c.value == U'\n') {
      out += "\\n";
    } else if (c.value == U'\r') {
      out += "\\r";
    } else if (c.value == U'\t') {
      out += "\\t";
    } else if (!c.valid || is_printable(c.value)) {
      // Bytes that are not valid UTF-8 become U+FFFD, so the result can still be printed as text.
      out += c.valid ? std::string(bytes) : "\xEF\xBF\xBD";
    } else if (c.value <= 0xFF) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c.value));
    } else if (c.value <= 0xFFFF) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c.value));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(c.value));
    }
  }
  out += quote;
  return out;
}

// Booleans count as numbers, as in Python, so true equals 1 and can be ordered against 2.
bool is_number(const Json& v) { return v.is_number() || v.is_boolean(); }

// A number as Python compares it: whole numbers exactly, decimals as doubles.
struct NumberView {
  // When false, only value is meaningful.
  bool whole = true;
  bool negative = false;
  // The absolute value. Kept apart from the sign, it covers both the signed and the unsigned
  // 64-bit range in one form.
  std::uint64_t magnitude = 0;
  double value = 0;
};

NumberView number_view(const Json& v) {
  NumberView n;
  if (v.is_boolean()) {
    // Must come before the general conversion below, since the JSON library refuses to read a
    // boolean as a double.
    n.magnitude = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_unsigned()) {
    n.magnitude = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    n.negative = i < 0;
    // Negating in unsigned arithmetic also works for the lowest int64, whose absolute value, 2^63,
    // does not fit in an int64.
    n.magnitude = n.negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  } else {
    n.whole = false;
  }
  n.value = v.is_boolean() ? static_cast<double>(n.magnitude) : v.get<double>();
  return n;
}

// -1, 0 or 1.
int compare_numbers(const Json& a, const Json& b) {
  const NumberView x = number_view(a);
  const NumberView y = number_view(b);
  // Large whole numbers stay distinct here: 2^53 and 2^53 + 1 would be the same double. If either
  // side is a decimal, both are compared as doubles, so 1 equals 1.0.
  if (x.whole && y.whole) {
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    if (x.magnitude == y.magnitude) return 0;
    const bool smaller = x.magnitude < y.magnitude;
    // Among negatives the larger magnitude is the smaller number: for -5 and -3, smaller is false
    // and negative is true, which gives -1.
    return (smaller != x.negative) ? -1 : 1;
  }
  if (x.value < y.value) return -1;
  return x.value > y.value ? 1 : 0;
}

std::string case_mapped(std::string_view text, bool upper) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) {
    // The root locale keeps the result independent of the machine's language settings, such as
    // Turkish rules for i. The length may change: ß becomes SS.
    unicode.toUpper(icu::Locale::getRoot());
  } else {
    unicode.toLower(icu::Locale::getRoot());
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

// Only a string at the top level prints bare. Inside a list it goes through to_repr and is quoted,
// so ["a"] prints as ['a'].
std::string to_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return to_repr(value);
}

std::string to_repr(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return python_quoted(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::null:
      return "None";
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_float:
      return float_text(value.get<double>());
    case Json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        out += to_repr(value[i]);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      // Keys come out in insertion order, which ordered_json preserves.
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += python_quoted(key) + ": " + to_repr(item);
      }
      return out + "}";
    }
    default:
      return "None";
  }
}

bool is_true(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
    case Json::value_t::number_float:
      return compare_numbers(value, Json(0)) != 0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return false;
  }
}

// Numbers are matched before the types are compared, because 1, 1.0 and true are stored as
// different JSON types yet are equal.
bool equals(const Json& a, const Json& b) {
  if (is_number(a) && is_number(b)) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equals(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes and unique keys, finding each key of a in b is enough. Key order is
    // ignored, whereas the == of ordered_json would take it into account.
    if (a.size() != b.size()) return false;
    for (const auto& [key, item] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !equals(item, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// An empty result means the two values have no order, as with a string and a number or two lists.
// It is not the same as false, so callers must check for it before reading the answer.
std::optional<bool> less_than(const Json& a, const Json& b) {
  if (is_number(a) && is_number(b)) return compare_numbers(a, b) < 0;
  // UTF-8 byte order is code point order.
  if (a.is_string() && b.is_string())
    return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  return std::nullopt;
}

std::string_view type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "str";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "int";
    case Json::value_t::number_float:
      return "float";
    case Json::value_t::array:
      return "list";
    case Json::value_t::object:
      return "dict";
    // Null ends up here.
    default:
      return "NoneType";
  }
}

std::string to_upper(std::string_view text) { return case_mapped(text, true); }
std::string to_lower(std::string_view text) { return case_mapped(text, false); }

}  // namespace mireudam::ai::template_values
