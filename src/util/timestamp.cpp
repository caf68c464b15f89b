/*
 * Turns clock times into fixed-width text and RFC 3339 text back into times. The small readers
 * share a cursor, `pos`, that moves forward only over what matched, and the first failure ends the
 * parse. Both public parsers go through parse_time_parts, which gives whole UTC seconds and the
 * raw fraction digits; they differ only in how much of the fraction they keep. next_timestamp
 * joins both directions: it parses the stored stamp, compares it with the clock and formats the
 * later result.
 */
#include "util/timestamp.h"

#include "util/timestamp_exact.h"

#include <cstdio>

namespace mireudam::util {
namespace {

using std::chrono::milliseconds;

// The range that four year digits can hold.
constexpr TimestampMillis kFirstWritable{std::chrono::sys_days{std::chrono::year{0} / 1 / 1}};
// The start of year 10000 less one millisecond, which is 9999-12-31T23:59:59.999.
constexpr TimestampMillis kLastWritable{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} -
                                        milliseconds(1)};

TimestampMillis now_millis(const Clock& clock) {
  // floor goes toward the past on both sides of 1970; a plain duration_cast would move earlier
  // times toward 1970 instead.
  return std::chrono::floor<milliseconds>(clock.now());
}

// Reads exactly `count` ASCII digits at `pos` into `value`, moving `pos` past them.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  // The callers keep `pos` at or below text.size(), so this unsigned subtraction cannot wrap.
  if (text.size() - pos < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

// "Z", "z" or "+hh:mm" / "-hh:mm": the offset from UTC, east positive.
std::optional<std::chrono::minutes> read_offset(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const char sign = text[pos++];
  if (sign == 'Z' || sign == 'z') return std::chrono::minutes(0);
  if (sign != '+' && sign != '-') return std::nullopt;
  int hours = 0;
  int minutes = 0;
  if (!read_digits(text, pos, 2, hours) || !read_char(text, pos, ':') ||
      !read_digits(text, pos, 2, minutes) || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  // "+09:30" gives 9 * 60 + 30 = 570 minutes; "-05:00" gives 300, negated on return.
  const std::chrono::minutes offset(hours * 60 + minutes);
  return sign == '+' ? offset : -offset;
}

}  // namespace

std::string format_timestamp(TimestampMillis time) {
  if (time < kFirstWritable) time = kFirstWritable;
  if (time > kLastWritable) time = kLastWritable;
  // Flooring to the day keeps `time - day` from going negative before 1970: one millisecond before
  // the epoch falls on day -1 with 23:59:59.999 left over.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss<milliseconds> clock_time{time - day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock_time.hours().count()),
                static_cast<int>(clock_time.minutes().count()),
                static_cast<int>(clock_time.seconds().count()),
                static_cast<int>(clock_time.subseconds().count()));
  return std::string(buffer);
}

std::string now_timestamp(const Clock& clock) { return format_timestamp(now_millis(clock)); }

std::string now_timestamp() { return now_timestamp(system_clock()); }

std::string next_timestamp(std::string_view previous, const Clock& clock) {
  const TimestampMillis now = now_millis(clock);
  const std::optional<TimestampMillis> stored = parse_rfc3339(previous);
  // Equality counts too, so two saves within one millisecond get different stamps: a stored .500
  // with the clock at .500 gives .501.
  if (stored && *stored >= now) return format_timestamp(*stored + milliseconds(1));
  return format_timestamp(now);
}

std::string next_timestamp(std::string_view previous) {
  return next_timestamp(previous, system_clock());
}

namespace {

// The grammar shared by both parses: the whole seconds in UTC and the fraction's digits.
struct ParsedTime {
  std::chrono::sys_seconds seconds;
  // Points into the caller's text and is valid only as long as that is; parse_rfc3339_exact copies
  // the digits before it returns.
  std::string_view fraction;
};

std::optional<ParsedTime> parse_time_parts(std::string_view text) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, pos, 4, year) || !read_char(text, pos, '-') ||
      !read_digits(text, pos, 2, month) || !read_char(text, pos, '-') ||
      !read_digits(text, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) {
    return std::nullopt;
  }
  ++pos;
  if (!read_digits(text, pos, 2, hour) || !read_char(text, pos, ':') ||
      !read_digits(text, pos, 2, minute) || !read_char(text, pos, ':') ||
      !read_digits(text, pos, 2, second)) {
    return std::nullopt;
  }
  std::string_view fraction;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t first_digit = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // A point needs at least one digit after it, so "08:30:00.Z" is refused.
    if (pos == first_digit) return std::nullopt;
    fraction = text.substr(first_digit, pos - first_digit);
  }
  const std::optional<std::chrono::minutes> offset = read_offset(text, pos);
  // The offset is required and must end the text; anything left after it fails the parse.
  if (!offset || pos != text.size()) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // date.ok() refuses days such as 2025-02-29 and must come before the sys_days conversion, which
  // would otherwise turn them into some other day. Second 60 passes in any minute, and the sum
  // below carries it over: 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::chrono::sys_seconds local = std::chrono::sys_days{date} + std::chrono::hours(hour) +
                                         std::chrono::minutes(minute) +
                                         std::chrono::seconds(second);
  // Local time is ahead of UTC by the offset, so it is subtracted: 09:00 at "+09:00" is 00:00 UTC.
  return ParsedTime{local - *offset, fraction};
}

}  // namespace

std::optional<TimestampMillis> parse_rfc3339(std::string_view text) {
  const std::optional<ParsedTime> parsed = parse_time_parts(text);
  if (!parsed) return std::nullopt;
  int millis = 0;
  // Takes three digits whatever the length, with zeros for missing ones: "5" gives 500, "1239"
  // gives 123, and no fraction gives 0.
  for (std::size_t n = 0; n < 3; ++n) {
    millis = millis * 10 + (n < parsed->fraction.size() ? parsed->fraction[n] - '0' : 0);
  }
  return TimestampMillis(parsed->seconds) + milliseconds(millis);
}

std::optional<ExactTime> parse_rfc3339_exact(std::string_view text) {
  const std::optional<ParsedTime> parsed = parse_time_parts(text);
  if (!parsed) return std::nullopt;
  // ExactTime compares fractions as strings, so "50" and "5" would differ if the zeros stayed. A
  // fraction of zeros alone becomes empty, the same as none.
  std::string_view fraction = parsed->fraction;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  return ExactTime{parsed->seconds.time_since_epoch().count(), std::string(fraction)};
}

}  // namespace mireudam::util
