/*
 * Pins down how times become fixed-width UTC text and how a new stamp is chosen from the previous
 * one. Formatting cuts to whole milliseconds and clamps the year, while next_timestamp parses the
 * old text, compares it with the clock and returns the later of now and old plus one millisecond.
 * Text it cannot parse counts as no previous stamp. A fake clock, set or advanced by hand, makes
 * the expected strings exact.
 */
#include "util/timestamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mireudam::util {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::system_clock;

// 2025-03-01T08:30:00.123456Z: a clock with digits below the millisecond.
constexpr system_clock::time_point kNow =
    sys_days{std::chrono::year{2025} / 3 / 1} + 8h + 30min + 123456us;

TEST(TimestampTest, FormatsTwentyFourCharactersTruncatedTowardThePast) {
  struct Case {
    const char* name;
    system_clock::time_point time;
    const char* expected;
  };
  // Cutting must round down, not toward zero: 1 ns before the epoch belongs to 23:59:59.999 of
  // 1969, not to 1970. In the kNow row, 123456 us + 999 us = 124455 us, which is written as .124.
  const Case kCases[] = {
      {"epoch", system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {"whole second", sys_days{std::chrono::year{2025} / 3 / 1} + 8h, "2025-03-01T08:00:00.000Z"},
      {"sub-millisecond truncated", kNow + 999us, "2025-03-01T08:30:00.124Z"},
      {"just below a second", sys_days{std::chrono::year{2024} / 2 / 29} + 999999999ns,
       "2024-02-29T00:00:00.999Z"},
      {"before 1970 written as it is", system_clock::time_point{} - 1ns,
       "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_timestamp(c.time), c.expected);
  }
}

TEST(TimestampTest, FormatClampsToFourDigitYears) {
  // Built in milliseconds because a system_clock that counts 64-bit nanoseconds ends in 2262 and
  // could not hold the year 12000.
  const TimestampMillis far_future{sys_days{std::chrono::year{12000} / 1 / 1}};
  EXPECT_EQ(format_timestamp(far_future), "9999-12-31T23:59:59.999Z");
  const TimestampMillis far_past{sys_days{std::chrono::year{-5} / 1 / 1}};
  EXPECT_EQ(format_timestamp(far_past), "0000-01-01T00:00:00.000Z");
}

TEST(TimestampTest, NowReadsTheInjectedClock) {
  FakeClock clock(sys_days{std::chrono::year{2025} / 3 / 1} + 9h);
  EXPECT_EQ(now_timestamp(clock), "2025-03-01T09:00:00.000Z");
  clock.advance(1500us);
  EXPECT_EQ(now_timestamp(clock), "2025-03-01T09:00:00.001Z");
  // Without an argument the time is not under the test's control, so only the length is checked.
  EXPECT_EQ(now_timestamp().size(), 24u);
}

TEST(TimestampTest, NextTimestampCases) {
  struct Case {
    const char* name;
    const char* previous;
    const char* expected;
  };
  // Offsets are applied before comparing: 18:30:00.500+09:00 is 09:30:00.500Z, ahead of the clock,
  // so the result is .501. The last millisecond of 9999 is the one row where the result equals the
  // previous stamp, as no later one fits four digits. Malformed rows dated 2026 lie ahead of the
  // clock, so wrongly accepting one would show up as a 2026 result.
  const Case kCases[] = {
      {"same millisecond gives +1 ms", "2025-03-01T08:30:00.123Z", "2025-03-01T08:30:00.124Z"},
      {"earlier gives now", "2025-03-01T08:29:59.999Z", "2025-03-01T08:30:00.123Z"},
      {"an hour ahead gives +1 ms", "2025-03-01T09:30:00.000Z", "2025-03-01T09:30:00.001Z"},
      {"+09:00 comes back in UTC", "2025-03-01T18:30:00.500+09:00", "2025-03-01T09:30:00.501Z"},
      {"-05:00 comes back in UTC", "2025-03-01T04:30:00-05:00", "2025-03-01T09:30:00.001Z"},
      {"offset making it earlier", "2025-03-01T09:30:00.000+09:00", "2025-03-01T08:30:00.123Z"},
      {"lower-case t and z", "2025-03-01t09:30:00.000z", "2025-03-01T09:30:00.001Z"},
      {"space separator", "2025-03-01 09:30:00Z", "2025-03-01T09:30:00.001Z"},
      {"long fraction truncated", "2025-03-01T09:30:00.123999999Z", "2025-03-01T09:30:00.124Z"},
      {"one fraction digit", "2025-03-01T09:30:00.5Z", "2025-03-01T09:30:00.501Z"},
      {"leap second", "2025-03-01T09:29:60Z", "2025-03-01T09:30:00.001Z"},
      {"leap day", "2028-02-29T00:00:00Z", "2028-02-29T00:00:00.001Z"},
      {"last writable millisecond stays", "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
      {"empty", "", "2025-03-01T08:30:00.123Z"},
      {"garbage", "garbage", "2025-03-01T08:30:00.123Z"},
      {"date only", "2026-03-01", "2025-03-01T08:30:00.123Z"},
      {"no offset", "2026-03-01T09:30:00.000", "2025-03-01T08:30:00.123Z"},
      {"offset without colon", "2026-03-01T09:30:00+0900", "2025-03-01T08:30:00.123Z"},
      {"point without digits", "2026-03-01T09:30:00.Z", "2025-03-01T08:30:00.123Z"},
      {"no such day", "2026-02-29T09:30:00Z", "2025-03-01T08:30:00.123Z"},
      {"hour 24", "2026-03-01T24:00:00Z", "2025-03-01T08:30:00.123Z"},
      {"offset hour 24", "2026-03-01T09:00:00+24:00", "2025-03-01T08:30:00.123Z"},
      {"text after", "2026-03-01T09:30:00Z ", "2025-03-01T08:30:00.123Z"},
      {"text before", " 2026-03-01T09:30:00Z", "2025-03-01T08:30:00.123Z"},
      {"other separator", "2026-03-01X09:30:00Z", "2025-03-01T08:30:00.123Z"},
      {"short year", "226-03-01T09:30:00Z", "2025-03-01T08:30:00.123Z"},
  };
  // The clock's extra 456 us matter in the first row: compared uncut, now would look later than
  // .123 and the same stamp would be written twice.
  const FakeClock clock(kNow);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_timestamp(c.previous, clock), c.expected);
  }
}

TEST(TimestampTest, StampAheadOfTheClockMovesOneMillisecondPerSaveUntilTheClockPassesIt) {
  FakeClock clock(kNow);
  std::string stamp = "2025-03-01T09:30:00.000Z";
  for (const char* expected :
       {"2025-03-01T09:30:00.001Z", "2025-03-01T09:30:00.002Z", "2025-03-01T09:30:00.003Z"}) {
    // Three steps bring the clock only to 08:30:30.123, still an hour behind, so each result comes
    // from the stamp fed back in.
    clock.advance(10s);
    stamp = next_timestamp(stamp, clock);
    EXPECT_EQ(stamp, expected);
  }
  // Now the clock is past the stamp's .003, so the result jumps to the clock's .005 instead of
  // .004.
  clock.set(sys_days{std::chrono::year{2025} / 3 / 1} + 9h + 30min + 5ms);
  EXPECT_EQ(next_timestamp(stamp, clock), "2025-03-01T09:30:00.005Z");
}

}  // namespace
}  // namespace mireudam::util
