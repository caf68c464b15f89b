#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deid/mask_terms.h"
#include "scan/session/page_names.h"

namespace mireudam::scan {
namespace {

deid::StudentTerm student(std::string id, std::string name, std::uint32_t number) {
  deid::StudentTerm term;
  term.id = std::move(id);
  term.name = std::move(name);
  term.number = number;
  return term;
}

// The homeroom class of five the scan tests use, with its teacher.
deid::ClassMaskTerms five_students() {
  deid::ClassMaskTerms table;
  table.students = {student("s1", "김민준", 1), student("s2", "김민지", 2),
                    student("s3", "이서연", 3), student("s4", "박지호", 4),
                    student("s5", "최수아", 5)};
  table.teacher_names = {"정교사"};
  return table;
}

std::vector<NameCell> cells(const std::vector<std::string>& texts) {
  std::vector<NameCell> out;
  float y = 0;
  for (const std::string& text : texts) {
    out.push_back({text, {10, y, 60, 20}});
    y += 30;
  }
  return out;
}

TEST(PageNamesTest, AWordNamesAStudentOnlyWhenExactlyOneFits) {
  const deid::ClassMaskTerms table = five_students();
  struct Case {
    const char* name;
    std::string word;
    std::optional<std::string> roster;
    std::optional<std::string> strict;
  };
  const Case kCases[] = {
      {"one character names nobody", "김", std::nullopt, std::nullopt},
      {"a prefix of two names, both at distance 0", "김민", std::nullopt, std::nullopt},
      {"a prefix of one name", "이서", "s3", "s3"},
      {"the full name", "김민준", "s1", "s1"},
      {"a misread letter part: only the fuzzy step", "박지효", "s4", std::nullopt},
      {"a given name alone is no roster name", "민준", std::nullopt, std::nullopt},
      {"the teacher", "정교사", std::nullopt, std::nullopt},
      {"nothing like a name", "국어과제", std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(roster_name_of_word(table, c.word), c.roster);
    EXPECT_EQ(strict_roster_name_of_word(table, c.word), c.strict);
  }
}

TEST(PageNamesTest, TheFuzzyStepComparesOnlyNamesOfTheWordsLengthOrOneMore) {
  deid::ClassMaskTerms table;
  table.students = {student("a", "이준", 1)};
  EXPECT_EQ(roster_name_of_word(table, "이준"), "a");
  // The name is shorter than the word: neither the prefix nor the fuzzy step can take it.
  EXPECT_EQ(roster_name_of_word(table, "이준호"), std::nullopt);
  table.students = {student("b", "이준호", 1)};
  EXPECT_EQ(roster_name_of_word(table, "이즌"), "b");  // two characters against a name of three
}

TEST(PageNamesTest, AColumnIsAClassTableWhenHalfItsLongWordsNameStudentsTwoOfThemStrictly) {
  const deid::ClassMaskTerms table = five_students();
  const auto passing = cells({"김민준", "이서연", "박지효", "가나다", "라마바", "사아자"});
  const auto one_strict = cells({"김민준", "김민준", "박지효", "가나다", "라마바", "사아자"});
  const auto too_few = cells({"김민준", "이서연", "가나다", "라마바", "사아자", "차카타"});

  EXPECT_EQ(count_long_words(passing), 6U);
  EXPECT_EQ(count_named_words(passing, table), 3U);
  EXPECT_EQ(count_named_students(passing, table, strict_roster_name_of_word), 2U);

  const auto chosen = class_table_column({passing}, table);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->size(), 6U);
  EXPECT_FALSE(class_table_column({one_strict}, table));
  EXPECT_FALSE(class_table_column({too_few}, table));

  // Of two passing columns naming as many students, the first stays; more students replace it.
  auto second = cells({"최수아", "박지호", "가"});
  const auto first = class_table_column({cells({"김민준", "이서연"}), second}, table);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->front().text, "김민준");
  const auto more = class_table_column(
      {cells({"김민준", "이서연"}), cells({"최수아", "박지호", "김민지"})}, table);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->front().text, "최수아");
}

TEST(PageNamesTest, NameLikeWordsAreShortOrNameAStudent) {
  const deid::ClassMaskTerms table = five_students();
  const auto kept = keep_name_like_words(cells({"학생이름목록", "김민준", "가", "다섯글자다", "이서"}),
                                         table);
  std::vector<std::string> texts;
  for (const NameCell& cell : kept) texts.push_back(cell.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"김민준", "가", "이서"}));
}

TEST(PageNamesTest, TheSecondPassTakesDistanceThreeOnlyWithTheSameFirstCharacter) {
  const deid::ClassMaskTerms table = five_students();
  ScanPageEntry entry;
  // "최숭왕" lies at distance 3 from 최수아 and begins like it; "쵀숭앙" does not begin like it.
  entry.table_rows = cells({"김민준", "최숭왕", "쵀숭앙", "가"});
  const auto ids = match_table_rows(entry, table);
  EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"s1", "s5", std::nullopt,
                                                         std::nullopt}));
  EXPECT_EQ(entry.unresolved_names, 1U);  // "가" is too short to count

  // A student matched on the page is never matched again by the second pass.
  ScanPageEntry again;
  again.table_rows = cells({"최수아", "최숭왕"});
  EXPECT_EQ(match_table_rows(again, table),
            (std::vector<std::optional<std::string>>{"s5", std::nullopt}));
  EXPECT_EQ(again.unresolved_names, 1U);
}

TEST(PageNamesTest, StampsCoverRowsFirstThenNameBoxesOfClassStudents) {
  const deid::ClassMaskTerms table = five_students();
  ScanPageEntry entry;
  entry.table_rows = {{"김민준", {0, 0, 100, 20}}};
  entry.name_boxes = {
      {{90, 0, 20, 20}, {"김민준"}},           // centre on the row stamp's right edge
      {{200, 200, 40, 20}, {"정교사", "민준"}},  // the teacher first, then a given name
      {{300, 300, 40, 20}, {"정교사"}},
      {{400, 400, 40, 20}, {"최수아"}},
      {{410, 405, 10, 10}, {"이서연"}},  // inside the stamp made just before
  };
  stamp_names(entry, table, match_table_rows(entry, table));
  ASSERT_EQ(entry.stamps.size(), 3U);
  EXPECT_EQ(entry.stamps[0].student_id, "s1");
  EXPECT_EQ(entry.stamps[0].label, "학생01");
  EXPECT_EQ(entry.stamps[0].box, (ocr::Box{0, 0, 100, 20}));
  EXPECT_EQ(entry.stamps[1].student_id, "s1");
  EXPECT_EQ(entry.stamps[1].box, (ocr::Box{200, 200, 40, 20}));
  EXPECT_EQ(entry.stamps[2].label, "학생05");

  // Without class students nothing is stamped.
  deid::ClassMaskTerms classless = table;
  classless.other_students.assign(table.students.begin(), table.students.end());
  classless.students.clear();
  ScanPageEntry plain;
  plain.name_boxes = {{{0, 0, 10, 10}, {"김민준"}}};
  stamp_names(plain, classless, match_table_rows(plain, classless));
  EXPECT_TRUE(plain.stamps.empty());
}

TEST(PageNamesTest, NameBoxesMoveWithTheTurnAndWiden) {
  struct Case {
    std::uint8_t turns;
    ocr::Box expected;
  };
  const Case kCases[] = {
      {0, {96, 196, 58, 28}},
      {1, {1170, 90, 40, 70}},
      {2, {846, 1176, 58, 28}},
      {3, {190, 840, 40, 70}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.turns));
    EXPECT_EQ(upright_name_box({100, 200, 50, 20}, c.turns, 1000, 1400), c.expected);
  }
  // A low box still grows by 2 pixels on every side.
  EXPECT_EQ(upright_name_box({10, 10, 5, 5}, 0, 100, 100), (ocr::Box{8, 8, 9, 9}));
}

TEST(PageNamesTest, AClassTableReplacesTheHiddenAreasAndTheFields) {
  ScanPageEntry entry;
  entry.reading.fields = {{"이름 row", {0, 0, 10, 10}, 1, 2}};
  entry.reading.has_student_label = true;
  entry.reading.name_box = ValueBox{{1, 1, 1, 1}, "이름"};
  entry.reading.number_box = ValueBox{{2, 2, 2, 2}, "번호"};
  apply_class_table(entry, cells({"김민준", "이서연"}));
  ASSERT_EQ(entry.reading.fields.size(), 2U);
  EXPECT_EQ(entry.reading.fields[1].label, "class table name cell");
  EXPECT_EQ(entry.reading.fields[1].box, (ocr::Box{10, 30, 60, 20}));
  EXPECT_EQ(entry.reading.fields[1].grow_down, 0);
  EXPECT_FALSE(entry.reading.has_student_label);
  EXPECT_FALSE(page_name_field_box(entry));
  EXPECT_FALSE(page_number_field_box(entry));
  EXPECT_EQ(entry.table_rows.size(), 2U);
}

}  // namespace
}  // namespace mireudam::scan
