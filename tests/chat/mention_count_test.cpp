/*
 * Checks how often a student is mentioned in a text. Full names count wherever they occur, while a
 * given name must stand as a word, possibly with particles attached, and is left out when
 * unique_given_name finds it shared in the roster.
 */
#include "chat/context/internal/mention_count.h"

#include <gtest/gtest.h>

#include <string>

#include "chat/context/internal/roster_names.h"
#include "support/store_fixture.h"

namespace mireudam::chat::context {
namespace {

TEST(MentionCountTest, CountsFullNamesAnywhereAndGivenNamesAsWords) {
  const std::optional<std::string> given = "민수";
  struct Case {
    std::string text;
    std::size_t expected;
  } const kCases[] = {
      {"민수와 지우가 발표함", 1},
      {"김민수와", 1},
      {"민수야, 고마워", 0},
      {"(민수)", 1},
      {"민수랑은", 1},
      {"박김민수가 발표함", 1},
      {"김민수김민수", 2},
      {"민수가 김민수에게 민수. 민수씨", 3},
      {"", 0},
  };
  // The longest case gives 3: 민수가, then 김민수 counted once although it contains 민수, then 민수 before
  // the full stop; 민수씨 adds nothing.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(student_mention_count(c.text, "김민수", given), c.expected);
  }
  // An empty name matches nothing rather than everywhere, and the invalid byte FF acts as a word
  // boundary.
  EXPECT_EQ(student_mention_count("민수가 왔다", "", given), 1u);
  EXPECT_EQ(student_mention_count("민수가 왔다", "김민수", std::string()), 0u);
  EXPECT_EQ(student_mention_count("민수가 \xFF민수", "", given), 2u);
}

TEST(MentionCountTest, AGivenNameSharedInTheRosterCountsOnlyFullNames) {
  auto kim = storage::test::make_student("S1", "2026-1-1-1");
  kim.name = "김민수";
  auto lee = storage::test::make_student("S2", "2026-1-1-2");
  lee.name = "이민수";
  const auto given = unique_given_name(kim, {kim, lee});
  EXPECT_EQ(given, std::nullopt);
  EXPECT_EQ(student_mention_count("김민수와 민수가 이민수를", kim.name, given), 1u);
}

// Its speed is measured by the chat text benchmark; here a megabyte is counted right.
TEST(MentionCountTest, CountsAMegabyteOfRepeatedNames) {
  std::string text;
  while (text.size() < 1'000'000) text += "김민수와 민수가 민수야 ";
  const std::size_t count = student_mention_count(text, "김민수", std::string("민수"));
  // Each repeat adds 2, since 민수야 does not count.
  EXPECT_EQ(count, 2 * (text.size() / std::string("김민수와 민수가 민수야 ").size()));
}

}  // namespace
}  // namespace mireudam::chat::context
