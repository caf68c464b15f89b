/*
 * Checks column letters and numbers, cell references, the keys made from header texts, and the
 * reading of decimal and whole numbers. Input that does not fit is expected to give nullopt or
 * false. The last test takes its expected result from decimal_value, which ties integral_text to
 * the number as it is really read.
 */
#include "office/xlsx/internal/cell_ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "office/internal/number_text.h"

namespace mireudam::office {
namespace {

TEST(CellRefTest, ColumnLettersRoundTrip) {
  // 18,278 is 26 + 676 + 17,576, the number of names with one to three letters, so the loop ends
  // at ZZZ.
  for (std::uint32_t n = 1; n <= 18'278; ++n) {
    ASSERT_EQ(column_number(column_letters(n)), n) << n;
  }
  EXPECT_EQ(column_letters(0), "");
  EXPECT_EQ(column_letters(702), "ZZ");
  EXPECT_EQ(column_letters(703), "AAA");
  EXPECT_EQ(column_number("zz"), 702u);
  EXPECT_EQ(column_number(" ab "), 28u);
  EXPECT_EQ(column_number("AAAA"), std::nullopt);
  EXPECT_EQ(column_number(""), std::nullopt);
  EXPECT_EQ(column_number("A1"), std::nullopt);
}

TEST(CellRefTest, ParsesReferences) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ref;
  };
  // The pairs are column, then row. XFD is 24 * 676 + 6 * 26 + 4 = 16384. Row 4294967296 is one
  // more than 32 bits can hold and must be refused, not wrapped to 0.
  const Case kCases[] = {
      {"$B$12", std::pair{2u, 12u}},
      {"b3", std::pair{2u, 3u}},
      {" c7 ", std::pair{3u, 7u}},
      {"$AA$10", std::pair{27u, 10u}},
      {"XFD1048576", std::pair{16384u, 1048576u}},
      {"A0", std::nullopt},
      {"A", std::nullopt},
      {"12", std::nullopt},
      {"AAAA1", std::nullopt},
      {"A1B", std::nullopt},
      {"A4294967296", std::nullopt},
      {"A+1", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto ref = parse_cell_ref(c.text);
    // Stops on a mismatch, so inside the if below c.ref is known to hold a value.
    ASSERT_EQ(ref.has_value(), c.ref.has_value());
    if (ref) {
      EXPECT_EQ(ref->col, c.ref->first);
      EXPECT_EQ(ref->row, c.ref->second);
    }
  }
}

TEST(CellRefTest, HeaderKeys) {
  // An escaped carriage return is dropped in either letter case, together with all white space, so
  // a header gives the same key however its line is broken.
  EXPECT_EQ(header_key("세부능력 및_x000D_\n특기사항"), "세부능력및특기사항");
  EXPECT_EQ(header_key("세부능력\u3000및_x000d_\u00A0특기사항"), "세부능력및특기사항");
  EXPECT_EQ(header_key(" Name\t"), "Name");
}

TEST(NumberTextTest, DecimalGrammar) {
  for (const char* text : {"0", "-1", "+1", "1.", ".5", "1.5e3", "1E+15", "-0.0", "007"}) {
    EXPECT_TRUE(is_decimal_text(text)) << text;
  }
  for (const char* text : {"", "+", ".", "1e", "1.2.3", " 1", "1 ", "0x10", "inf", "NaN",
                           "infinity", "1,000", "1e1.5", "--1"}) {
    EXPECT_FALSE(is_decimal_text(text)) << text;
  }
  // The value decides, not the spelling. Whole numbers are given only below 1e15 in magnitude, so
  // 999999999999999 passes and 1E+15 does not.
  EXPECT_EQ(integral_text("12.0"), "12");
  EXPECT_EQ(integral_text("3E0"), "3");
  EXPECT_EQ(integral_text("-0"), "0");
  EXPECT_EQ(integral_text("999999999999999"), "999999999999999");
  EXPECT_EQ(integral_text("1E+15"), std::nullopt);
  EXPECT_EQ(integral_text("12.5"), std::nullopt);
  EXPECT_EQ(integral_text("1e400"), std::nullopt);
}

TEST(NumberTextTest, WholeNumbersAgreeWithTheReadValue) {
  // Around the lengths at which a fraction is known not to be whole without reading the number.
  const char* const kWholes[] = {"", "0", "7", "999999999", "1000000000", "9999999999",
                                 "999999999999999", "4503599627370495"};
  const char* const kFractions[] = {"",       ".",       ".0",       ".000000", ".000001",
                                    ".5",     ".999999", ".9999999", ".0000001", ".99999999",
                                    ".00000000000000001",
                                    ".99999999999999999"};
  for (const char* sign : {"", "-", "+"}) {
    for (const char* whole : kWholes) {
      for (const char* fraction : kFractions) {
        const std::string text = std::string(sign) + whole + fraction;
        SCOPED_TRACE(text);
        std::optional<std::string> expected;
        const auto value = decimal_value(text);
        // The size test comes before the cast and keeps it within long long.
        // 999999999999999.99999999 reads as 1e15 and so gives nullopt, as 4503599627370495 does.
        if (value && std::fabs(*value) < 1e15 && std::trunc(*value) == *value) {
          expected = std::to_string(static_cast<long long>(*value));
        }
        EXPECT_EQ(integral_text(text), expected);
      }
    }
  }
  // Near 1e9 neighbouring doubles lie about 0.0000001 apart, so the small fraction survives; the
  // nineteen nines below are closer to 1 than to any other double.
  EXPECT_EQ(integral_text("999999999.000001"), std::nullopt);
  EXPECT_EQ(integral_text("0.9999999999999999999"), "1");
}

}  // namespace
}  // namespace mireudam::office
