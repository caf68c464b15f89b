/*
 * Parses version text by cutting parts off its end, first the build, then the pre-release, until
 * exactly three numbers remain, and returns nothing if any part is malformed. Comparison goes
 * through the same parts from the left and stops at the first difference. Pre-release and build
 * identifiers stay text and are judged numeric or not when compared, so their numbers have no size
 * limit.
 */
#include "util/semver.h"

#include <algorithm>
#include <charconv>

namespace mireudam::util {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" is a number but "01" is not.
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond 64 bits fails here and refuses the whole version.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Splits at '.'; every identifier non-empty and of [0-9A-Za-z-]; numeric ones of the
// pre-release part without leading zeros.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_without_zeros) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part means a misplaced dot or no text at all, so "1.0.0-", "1.0.0-a..b" and
    // "1.0.0+" are all refused.
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
      return std::nullopt;
    }
    // "rc.01" is refused as a pre-release but accepted as a build; "0a" is not numeric and passes
    // in both.
    if (numeric_without_zeros && is_digits(part) && part.size() > 1 && part.front() == '0') {
      return std::nullopt;
    }
    identifiers.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

// Numeric identifiers compare by value and sort before alphanumeric ones, which compare by
// their bytes; a shorter list that is a prefix of a longer one sorts first.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const bool a_numeric = is_digits(a[i]);
    const bool b_numeric = is_digits(b[i]);
    if (a_numeric && b_numeric) {
      // Without leading zeros a longer number is the larger one; this also covers numbers
      // beyond 64 bits.
      std::string_view x = a[i];
      // Build identifiers may carry leading zeros, which would spoil the length comparison: "007"
      // has to count as "7".
      std::string_view y = b[i];
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // "9" sorts before "10" by length, where comparing bytes would put "10" first. Only equal
      // lengths are compared digit by digit.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (const auto order = x.compare(y); order != 0) return order <=> 0;
      continue;
    }
    if (a_numeric != b_numeric) {
      return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (const auto order = a[i].compare(b[i]); order != 0) return order <=> 0;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (const auto order = major <=> other.major; order != 0) return order;
  if (const auto order = minor <=> other.minor; order != 0) return order;
  if (const auto order = patch <=> other.patch; order != 0) return order;
  // A version without a pre-release is the later one: 1.0.0-rc.1 sorts before 1.0.0. This needs
  // its own case, because compare_identifiers would put the empty list first.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = compare_identifiers(pre_release, other.pre_release); order != 0) {
    return order;
  }
  // SemVer precedence ignores the build; here it breaks the last tie, so 1.0.0 sorts before
  // 1.0.0+1.
  return compare_identifiers(build, other.build);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build goes first because it may contain '-': in "1.0.0+a-b" the dash belongs to the build
  // and starts no pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones stay in the identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

}  // namespace mireudam::util
