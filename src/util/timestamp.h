// Record timestamps: UTC in RFC 3339 with exactly three fraction digits and "Z", 24 characters
// ("2025-03-01T08:30:00.000Z"). Every record's `createdAt`, `updatedAt` and `deletedAt`, and the
// other times the program stamps, are made here. Stamps are kept as text exactly as read; only
// `next_timestamp` parses an earlier one. Pure functions over an injected clock; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"

namespace mireudam::util {

using TimestampMillis = std::chrono::sys_time<std::chrono::milliseconds>;

// Writes `time` in the record timestamp form. Below the millisecond the time is truncated toward
// the past, never rounded. Times before 1970 are written as they are ("1969-12-31T23:59:59.999Z");
// times outside the years 0000 to 9999 are clamped to the first or last millisecond of that
// range, so the result is always 24 characters.
std::string format_timestamp(TimestampMillis time);
template <class Duration>
std::string format_timestamp(std::chrono::sys_time<Duration> time) {
  return format_timestamp(std::chrono::floor<std::chrono::milliseconds>(time));
}

// The clock's current time in the record timestamp form. A clock set before 1970 gives that
// earlier time; nothing fails.
std::string now_timestamp(const Clock& clock);
std::string now_timestamp();

// The `updatedAt` for the next save of a record whose stored `updatedAt` is `previous`: the
// current time, or `previous` plus one millisecond when `previous` is not earlier than the current
// time (both at millisecond precision), so a record's stamp never goes backwards, even after the
// system clock was set back. A `previous` that does not parse gives the current time. The result
// is always in the record timestamp form (an offset such as "+09:00" comes back as UTC with "Z").
std::string next_timestamp(std::string_view previous, const Clock& clock);
std::string next_timestamp(std::string_view previous);

// Parses an RFC 3339 date-time: "YYYY-MM-DD", "T", "t" or a space, "hh:mm:ss" with an optional
// fraction of any length, then "Z", "z" or "+hh:mm" / "-hh:mm"; nothing may come before or after.
// Dates and times are range-checked (a second of 60, a leap second, counts as the next second).
// Returns the UTC time truncated to the millisecond, or nothing when the text does not parse.
std::optional<TimestampMillis> parse_rfc3339(std::string_view text);

}  // namespace mireudam::util
