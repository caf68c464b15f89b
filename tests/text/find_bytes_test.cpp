#include "text/find_bytes.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mireudam::text
