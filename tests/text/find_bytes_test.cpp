#include "text/find_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mireudam::text {
namespace {

// The search answers exactly what std::string_view::find answers, the edges included.
TEST(FindBytesTest, AnswersAsStringFind) {
  struct Case {
    std::string_view text;
    std::string_view needle;
    std::size_t from;
  };
  const Case cases[] = {
      {"김가람과 김가람이", "김가람", 0},  {"김가람과 김가람이", "김가람", 1},
      {"김가람과 김가람이", "김가람", 13}, {"김가람과 김가람이", "가람이", 0},
      {"김가람", "김가람", 0},             {"김가람", "김가람이", 0},
      {"김가", "가", 3},                   {"김가", "가", 6},
      {"김가", "", 6},                     {"김가", "", 7},
      {"김가", "가", 7},                   {"", "", 0},
      {"", "김", 0},                       {"abcabc", "cab", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_bytes(c.text, c.needle, c.from), c.text.find(c.needle, c.from))
        << c.text << " / " << c.needle << " from " << c.from;
  }
}

// Long texts, read sixteen or 32 starts at a time: the needle at every offset against those
// blocks and against the end, behind starts that share its first bytes and not the rest, and
// missing.
TEST(FindBytesTest, AnswersAsStringFindInLongTexts) {
  const std::string_view needles[] = {"학생", "학생A", "김가람", "abc", "가람"};
  for (const bool wide : {true, false}) {
  detail::set_wide_search_enabled(wide);
  for (const std::string_view needle : needles) {
    for (std::size_t lead = 0; lead < 40; ++lead) {
      for (const std::string_view decoy : {"", "학생", "학", "ab", "김가"}) {
        std::string text(lead, '.');
        for (int i = 0; i < 3; ++i) text.append(decoy).append("하늘 ");
        const std::string without = text;
        text.append(needle).append(std::string(lead % 5, ' '));
        for (const std::size_t from : {std::size_t{0}, std::size_t{1}, lead}) {
          EXPECT_EQ(find_bytes(text, needle, from), std::string_view(text).find(needle, from))
              << text << " / " << needle << " from " << from;
          EXPECT_EQ(find_bytes(without, needle, from), std::string_view(without).find(needle, from))
              << without << " / " << needle << " from " << from;
        }
      }
    }
  }
  }
  detail::set_wide_search_enabled(true);
}

}  // namespace
}  // namespace mireudam::text
