#include "office/internal/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mireudam::office {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Just past the digits from `at`; counts them into `digits`.
std::size_t skip_digits(std::string_view text, std::size_t at, std::size_t& digits) {
  while (at < text.size() && is_digit(text[at])) {
    ++at;
    ++digits;
  }
  return at;
}

}  // namespace

bool is_decimal_text(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  at = skip_digits(text, at, digits);
  if (at < text.size() && text[at] == '.') at = skip_digits(text, at + 1, digits);
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent_digits = 0;
    at = skip_digits(text, at, exponent_digits);
    if (exponent_digits == 0) return false;
  }
  return at == text.size();
}

std::optional<double> decimal_value(std::string_view text) {
  if (!is_decimal_text(text)) return std::nullopt;
  // The grammar leaves strtod nothing of its own to accept (no spaces, hexadecimal or words).
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {

// True for a plain decimal whose value cannot be whole: at most nine digits before the point
// and one to six after it, not all zero. Below 10^9 a double resolves far finer than 10^-6, so
// such a number never rounds to a whole one when read.
bool has_short_fraction(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t whole = 0;
  at = skip_digits(text, at, whole);
  if (whole > 9 || at >= text.size() || text[at] != '.') return false;
  std::size_t fraction = 0;
  bool nonzero = false;
  for (++at; at < text.size() && is_digit(text[at]); ++at, ++fraction) {
    nonzero = nonzero || text[at] != '0';
  }
  return at == text.size() && fraction >= 1 && fraction <= 6 && nonzero;
}

}  // namespace

std::optional<std::string> integral_text(std::string_view text) {
  if (has_short_fraction(text)) return std::nullopt;
  const auto value = decimal_value(text);
  if (!value || !(std::fabs(*value) < 1e15) || std::trunc(*value) != *value) return std::nullopt;
  const auto whole = static_cast<long long>(*value);
  return std::to_string(whole);
}

std::optional<std::uint32_t> parse_u32(std::string_view text, bool plus) {
  if (plus && !text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace mireudam::office
