/*
 * Checks how lines about one student are found in material texts. The first tests cover the parts:
 * whether a given name stands as a word, whether it is unique in the roster, and whether a line is
 * a page head. The later ones run student_lines_in_materials(), which combines them with the full
 * name and returns one entry per material that has matching lines. Records are built in memory, so
 * no store is needed.
 */
#include "chat/context/internal/roster_names.h"

#include <gtest/gtest.h>

#include "storage/records/material_record.h"
#include "support/store_fixture.h"

namespace mireudam::chat::context {
namespace {

// The full name is set on the record directly, after make_student() got an empty string, so a test
// decides exactly what the name is.
storage::Student student(std::string id, std::string name) {
  storage::Student s = storage::test::make_student(std::move(id), "");
  s.name = std::move(name);
  return s;
}

MaterialWithText material(std::string id, std::string text) {
  MaterialWithText entry;
  entry.material.meta = storage::test::meta_of(id);
  entry.material.name = "자료 " + id;
  entry.text = std::move(text);
  return entry;
}

// What follows the name decides most rows: a particle, a space, the end or some punctuation is
// accepted, while 야, 씨, "(" and "!" are not. Before the name, a syllable as in 김민수 rules it out,
// but a digit does not.
TEST(RosterNamesTest, GivenNameStandsAsAWord) {
  struct Case {
    const char* text;
    bool word;
  };
  const Case kCases[] = {
      {"민수가 왔다", true},   {"민수에게서", true}, {"민수.", true},    {"민수 옆", true},
      {"민수랑은", true},      {"(민수)", true},     {"민수,", true},    {"민수", true},
      {"a민수야", false},      {"김민수", false},    {"민수야", false},  {"민수씨", false},
      {"민수(", false},        {"민수!", false},     {"1민수만", true},  {"민수\u3000", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    // Position and length are in bytes, so 민수 is six long; in "김민수" it starts at 3.
    const std::size_t at = text.find("민수");
    EXPECT_EQ(korean_word_boundary(text, at, std::string_view("민수").size()), c.word);
  }
}

TEST(RosterNamesTest, UniqueGivenNameNeedsNoOtherRosterMemberWithTheSameKey) {
  const storage::Student chulsoo = student("S1", "김철수");
  // The surname is cut off before comparing, so 박철수 clashes with 김철수 while 이영희 does not.
  EXPECT_EQ(unique_given_name(chulsoo, {chulsoo, student("S2", "이영희")}), "철수");
  EXPECT_EQ(unique_given_name(chulsoo, {chulsoo, student("S2", "박철수")}), std::nullopt);
  // A suffixed name is compared by its base; the student's own entry never counts.
  EXPECT_EQ(unique_given_name(chulsoo, {student("S2", "박철수 (2)")}), std::nullopt);
  // The same student listed twice does not clash with itself.
  EXPECT_EQ(unique_given_name(chulsoo, {chulsoo, chulsoo}), "철수");
  // A name from which no Korean given name can be taken yields none, even against an empty roster.
  EXPECT_EQ(unique_given_name(student("S3", "Kim"), {}), std::nullopt);
}

TEST(RosterNamesTest, PageHeads) {
  // Text after the bracket, a missing page number or a separator without spaces each make the line
  // ordinary text.
  EXPECT_FALSE(read_page_head("[2쪽 · 홍길동] 요약"));
  EXPECT_FALSE(read_page_head("[쪽]"));
  EXPECT_FALSE(read_page_head("[2쪽·홍길동]"));
  auto plain = read_page_head("[4쪽]");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->page, "4");
  EXPECT_FALSE(plain->caption);
  // Any decimal digits, not ASCII only; an empty caption is still a caption.
  auto wide = read_page_head("[１２쪽 · ]");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->caption, "");
}

// A line is taken because it stands under a page head naming the student or because it names the
// student itself. Heads only open or close a page and are not returned, and blank lines are
// dropped.
TEST(RosterNamesTest, LinesOfMaterialsThatConcernTheStudent) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> given;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"a head naming the student takes its page; a head without caption ends it",
       "앞줄\n[3쪽 · 홍길동]\n독서 감상문을 냈다.\n  \n둘째 줄\n[4쪽]\n다른 이야기\n길동이 질문함.",
       "길동",
       {"독서 감상문을 냈다.", "둘째 줄", "길동이 질문함."}},
      {"a head with spaces around it is a head; a line after a head is not",
       "  [2쪽 · 홍길동]  \r\n가\n[2쪽 · 홍길동] 요약\n", std::nullopt,
       {"가", "[2쪽 · 홍길동] 요약"}},
      {"the given name at a word boundary in a caption", "[1쪽 · 길동 발표]\n내용", "길동",
       {"내용"}},
      {"the full name needs no boundary", "박홍길동가 왔다\n홍길 동", std::nullopt,
       {"박홍길동가 왔다"}},
      {"given name inside a word, or with 야", "이길동이 왔다\n길동야 가자", "길동", {}},
      {"without a unique given name only the full name counts", "길동이 왔다", std::nullopt, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto found = student_lines_in_materials({material("M1", c.text)}, "홍길동", c.given);
    // A material without matching lines yields no entry at all, rather than one with an empty
    // list, so there is no found[0] to look at.
    if (c.lines.empty()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].material_id, "M1");
    EXPECT_EQ(found[0].name, "자료 M1");
    EXPECT_EQ(found[0].lines, c.lines);
  }
}

TEST(RosterNamesTest, MaterialsKeepTheirOrderAndEmptyOnesGiveNothing) {
  // The result follows the order of the input, B before A, not that of the ids.
  const auto found = student_lines_in_materials(
      {material("B", "홍길동 둘"), material("E", ""), material("N", "없음"),
       material("A", "홍길동 하나")},
      "홍길동", std::nullopt);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].material_id, "B");
  EXPECT_EQ(found[1].material_id, "A");
  // An empty full name searches nothing by it.
  EXPECT_TRUE(student_lines_in_materials({material("A", "누구든")}, "", std::nullopt).empty());
}

}  // namespace
}  // namespace mireudam::chat::context
