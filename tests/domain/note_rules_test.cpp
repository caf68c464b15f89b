/*
 * Checks that is_note_date accepts only real calendar dates written as four, two and two ASCII
 * digits joined by hyphens.
 */
#include "domain/note_rules.h"

#include <gtest/gtest.h>

namespace mireudam::domain {
namespace {

TEST(NoteRulesTest, NoteDatesAreRealZeroPaddedDates) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 2000 is divisible by 400 and has a 29 February; 1900 is divisible by 100 only and has none.
  // Full-width digits and blanks at either end are refused, not normalized.
  const Case kCases[] = {
      {"2024-02-29", true},  {"2023-02-28", true},      {"2000-02-29", true},
      {"2026-12-31", true},  {"0001-01-01", true},      {"2024-02-30", false},
      {"2023-02-29", false}, {"1900-02-29", false},     {"2026-04-31", false},
      {"2026-13-01", false}, {"2026-00-10", false},     {"2026-01-00", false},
      {"2026-1-5", false},   {" 2026-01-05", false},    {"2026-01-05 ", false},
      {"2026/01/05", false}, {"２０２６-01-05", false}, {"", false},
      {"20260105", false},   {"2026-01-0a", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_note_date(c.text), c.valid);
  }
}

}  // namespace
}  // namespace mireudam::domain
