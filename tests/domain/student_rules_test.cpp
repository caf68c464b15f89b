/*
 * Checks the rules that tidy a student's text lists, names, keywords and key, mostly through
 * tables of input and expected result. The list, keyword and key functions return new values,
 * while the naming rule changes the student in place and reports whether it did. Order matters
 * throughout: the first of equal entries is the one kept.
 */
#include "domain/student_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/text_lists.h"

namespace mireudam::domain {
namespace {

using storage::StudentKeyword;

// clean_text_list trims before it compares, so " a" repeats "a"; drop_repeated compares the raw
// strings, so both stay and a blank counts as an id like another.
TEST(TextListsTest, CleanTextListTrimsDropsBlanksAndKeepsFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> cleaned;
    std::vector<std::string> ids_only;  // drop_repeated: no trimming, blanks stay
  };
  const Case kCases[] = {
      {"empty", {}, {}, {}},
      {"spaces and ideographic space",
       {" 축제 ", "", "축제", "\u3000축제\t"},
       {"축제"},
       {" 축제 ", "", "축제", "\u3000축제\t"}},
      {"first occurrence and order kept", {"b", "a", "b", " a"}, {"b", "a"}, {"b", "a", " a"}},
      {"blank ids are ids", {"", "", "s1"}, {"s1"}, {"", "s1"}},
      // U+FEFF is not white space: it survives the trim and keeps its entry.
      {"byte-order mark kept", {"\uFEFF", "\u2003"}, {"\uFEFF"}, {"\uFEFF", "\u2003"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_text_list(c.in), c.cleaned);
    EXPECT_EQ(drop_repeated(c.in), c.ids_only);
  }
}

// On a change, every copy of the new name leaves the former names, then the old name is added at
// the end unless it is blank or already listed. In the last case {"나", "다", "나"} shrinks to {"다"}
// and then gains "가".
TEST(StudentRulesTest, NamingRuleKeepsFormerNames) {
  struct Case {
    const char* name;
    std::string current;
    std::vector<std::string> former;
    std::string new_name;
    bool changed;
    std::vector<std::string> former_after;
  };
  const Case kCases[] = {
      {"same name", "김하나", {}, "김하나", false, {}},
      {"first rename", "김하나", {}, "김두리", true, {"김하나"}},
      {"back to an earlier name", "김두리", {"김하나"}, "김하나", true, {"김두리"}},
      {"old name already listed", "김두리", {"김두리", "박셋"}, "이넷", true, {"김두리", "박셋"}},
      {"blank old name not kept", " ", {}, "김하나", true, {}},
      {"every copy of the new name leaves", "가", {"나", "다", "나"}, "나", true, {"다", "가"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    storage::Student student;
    student.name = c.current;
    student.former_names = c.former;
    EXPECT_EQ(set_student_name(student, c.new_name), c.changed);
    EXPECT_EQ(student.name, c.new_name);
    EXPECT_EQ(student.former_names, c.former_after);
  }
}

// Takes the section before the note, because more cases need a section.
StudentKeyword kw(std::string text, std::optional<std::string> section = std::nullopt,
                  std::optional<std::string> note = std::nullopt) {
  // The struct takes the note before the section. Both have the same type, so a swap here would
  // compile and go unnoticed.
  return StudentKeyword{std::move(text), std::move(note), std::move(section)};
}

// Two keywords are equal when their trimmed text and effective section match; a missing or blank
// section counts as "behavior". The note id is not compared, so the first entry's note, or lack of
// one, stays.
TEST(StudentRulesTest, KeywordCleaningByEffectiveSection) {
  struct Case {
    const char* name;
    std::vector<StudentKeyword> in;
    std::vector<StudentKeyword> kept;
  };
  // In the cap case the second "a" has the section " career ", which trims to "career", so it is
  // dropped before counting and three keywords remain. The cap applies per section, so six
  // keywords in two sections pass.
  const Case kCases[] = {
      {"one keyword in three spellings",
       {kw("성실"), kw(" 성실 "), kw("성실", "behavior", "n1")},
       {kw("성실")}},
      {"blank section and note read as none", {kw(" 배려 ", " \u3000", "\t")}, {kw("배려")}},
      {"sections differ",
       {kw("리더십", "club"), kw("리더십")},
       {kw("리더십", "club"), kw("리더십")}},
      {"first note id stays",
       {kw("a", std::nullopt, "n1"), kw("a", std::nullopt, "n2")},
       {kw("a", std::nullopt, "n1")}},
      {"blank texts dropped", {kw(" "), kw("")}, {}},
      {"repetitions do not count toward the cap",
       {kw("a", "career"), kw("b", "career"), kw("a", " career "), kw("c", "career")},
       {kw("a", "career"), kw("b", "career"), kw("c", "career")}},
      {"three in each of two sections",
       {kw("a"), kw("b"), kw("c"), kw("a", "club"), kw("b", "club"), kw("c", "club")},
       {kw("a"), kw("b"), kw("c"), kw("a", "club"), kw("b", "club"), kw("c", "club")}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto cleaned = clean_student_keywords(c.in);
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(*cleaned, c.kept);
  }
}

// Four different texts in one section exceed the cap of three, and the whole list is refused
// instead of being cut to the first three.
TEST(StudentRulesTest, AFourthKeywordOfOneSectionRefusesTheList) {
  // "behavior" written out and left out are the same section.
  auto refused =
      clean_student_keywords({kw("a"), kw("b", "behavior"), kw("c"), kw("d", " behavior")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "이 학생만의 키워드는 항목마다 3개까지 저장할 수 있습니다.");
}

TEST(StudentRulesTest, StudentKeyHasNoLeadingZeros) {
  EXPECT_EQ(student_key(2026, 1, 3, 15), "2026-1-3-15");
  // A zero part is still written as "0", and the largest 32-bit unsigned number must not turn
  // negative.
  EXPECT_EQ(student_key(0, 10, 0, 4294967295u), "0-10-0-4294967295");
}

}  // namespace
}  // namespace mireudam::domain
