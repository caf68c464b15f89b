// Times at full precision: the RFC 3339 grammar of parse_rfc3339 (timestamp.h), but keeping every
// fraction digit, so two times that differ below the millisecond still compare apart. Used where
// the order of two records' times decides which copy is newer. Pure functions; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::util {

struct ExactTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, offsets applied
  std::string fraction;      // the fraction's digits, trailing zeros dropped ("" for none)

  // Seconds first, then the fraction: digit strings without trailing zeros order as numbers.
  std::strong_ordering operator<=>(const ExactTime&) const = default;
  bool operator==(const ExactTime&) const = default;
};

// The instant `text` names, or nothing when it is not an RFC 3339 date-time.
std::optional<ExactTime> parse_rfc3339_exact(std::string_view text);

}  // namespace mireudam::util
