/*
 * Pins down the small text helpers that chat prompts and drafted texts go through: number and date
 * formatting, profile suffixes, tidying, one-line collapsing, repeated lines and replacement. The
 * tests are independent and share no state; most feed literal strings to one function and compare
 * the exact result, spaces and bytes included. Tables with many similar inputs add a trace of the
 * input, so a failure names its row.
 */
#include "chat/prompts/internal/prompt_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/finalize_gate.h"
#include "text/one_line.h"

namespace mireudam::chat {
namespace {

TEST(PromptTextTest, FormatsThousands) {
  struct Case {
    std::uint64_t number;
    std::string text;
  } const kCases[] = {{0, "0"},
                      {999, "999"},
                      {1000, "1,000"},
                      {1234567, "1,234,567"},
                      {4294967295u, "4,294,967,295"}};
  for (const Case& c : kCases) EXPECT_EQ(domain::format_thousands(c.number), c.text);
}

// Digits are read by position, not checked as a calendar date: "2024-13-45" gives "13/45". Each
// field needs its full width in ASCII digits, and a leading zero is dropped on output.
TEST(PromptTextTest, ReadsTheMonthAndDayOfADatePrefix) {
  struct Case {
    std::string text;
    std::string expected;
  } const kCases[] = {
      {"2024-03-05", "3/5"},
      {"2024-03-05T10:00", "3/5"},
      {"2024-03-05 학기", "3/5"},
      {"2024-13-45", "13/45"},
      {"2024-10-00", "10/0"},
      {"2024-3-5", ""},
      {"24-03-05", ""},
      {"２０２４-０３-０５", ""},
      {"2024-03-0가", ""},  // the tenth byte starts a syllable; the date ends inside it
      {"2024/03/05", ""},
      {"2024-03--5", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_date_prefix(c.text), c.expected);
  }
}

TEST(PromptTextTest, ProfileSuffixLeavesOutEmptyParts) {
  // Only an empty part is left out. The spaces around the club are kept, hence the two spaces
  // after the colon.
  EXPECT_EQ(profile_suffix("", " 과학반 ", ""), " · 동아리:  과학반 ");
  EXPECT_EQ(profile_suffix("반장", "과학반", "의사"),
            " · 역할: 반장 · 동아리: 과학반 · 진로 관심: 의사");
  EXPECT_EQ(profile_suffix("", "", ""), "");
}

// Quotation marks and spaces are peeled off together from both ends, and a full stop is added
// unless the text already ends in one of . ! ?. If nothing remains, no full stop is added.
TEST(PromptTextTest, TidiesADraftedText) {
  struct Case {
    std::string text;
    std::string expected;
  } const kCases[] = {
      {"“모둠 발표를 맡음\r\n\n자료를 정리함”", "모둠 발표를 맡음 자료를 정리함."},
      {"발표를 잘 해냄!", "발표를 잘 해냄!"},
      {"질문을 던짐?", "질문을 던짐?"},
      {"  ", ""},
      {"“ ” \"", ""},
      {"발표함 \"", "발표함."},
      {"' \"발표함\" '", "발표함."},
      {"모둠\u3000\u3000발표함.", "모둠 발표함."},
      {"모둠\t발표함.", "모둠\t발표함."},
      {"「발표함」", "「발표함」."},  // only the four quotation marks are taken off
      {"발표\xFF함", "발표\xEF\xBF\xBD함."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tidy_draft_text(c.text), c.expected);
  }
}

TEST(PromptTextTest, CollapsesWhiteSpaceIntoOneShortLine) {
  EXPECT_EQ(text::collapse_whitespace(" \t\n\u3000 "), std::nullopt);
  EXPECT_EQ(text::collapse_whitespace(""), std::nullopt);
  EXPECT_EQ(text::collapse_whitespace("  가\n\n나\u00A0 다 "), "가 나 다");

  std::string exact;
  for (int i = 0; i < 200; ++i) exact += "가";
  EXPECT_EQ(text::collapse_whitespace(exact), exact);

  const std::string longer = exact + "나";
  std::string cut;
  // The limit is 200 characters, not bytes: 201 syllables are cut to 199 so that the ellipsis
  // makes 200.
  for (int i = 0; i < 199; ++i) cut += "가";
  EXPECT_EQ(text::collapse_whitespace(longer), cut + "…");

  // A cut that ends on a space loses it before the ellipsis.
  std::string spaced(198, 'a');
  // 203 characters are cut to 199, which is 198 letters and the space.
  spaced += " bbbb";
  EXPECT_EQ(text::collapse_whitespace(spaced), std::string(198, 'a') + "…");
}

TEST(PromptTextTest, SkipsLinesThatRepeatTheOneBefore) {
  // Lines are compared without their outer spaces, so " A " repeats "A". Empty lines are kept even
  // in a row, and one between two equal lines keeps both.
  EXPECT_EQ(skip_repeated_lines("A\nA\n A \nB\n\n\nB"),
            (std::vector<std::string>{"A", "B", "", "", "B"}));
  EXPECT_EQ(skip_repeated_lines("A\n\nA"), (std::vector<std::string>{"A", "", "A"}));
  EXPECT_EQ(skip_repeated_lines(""), (std::vector<std::string>{""}));
}

TEST(PromptTextTest, ReplacesEveryOccurrenceOnce) {
  // The inserted text is not searched again, otherwise a replacement containing its own pattern
  // would never end.
  EXPECT_EQ(replace_all("${a}-${a}", "${a}", "${a}${a}"), "${a}${a}-${a}${a}");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace mireudam::chat
