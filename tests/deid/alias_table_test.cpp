/*
 * Exercises the alias table from construction to restoring an answer. It is built from a student's
 * terms or a class's terms; masking then swaps names for aliases and counts them per row, and the
 * chat variants also record which aliases the AI was shown. unmask_chat_text turns an alias back
 * into a name depending on that sent set, the reserved aliases and the labels the teacher typed,
 * so the order of masking, reserving and restoring matters in these tests.
 */
#include "deid/alias_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "deid/alias_hits.h"
#include "deid/alias_labels.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;
using Roster = std::vector<AliasRosterEntry>;

StudentMaskTerms student_terms() {
  StudentMaskTerms terms;
  terms.student = {"s1", "김보람", {}};
  terms.other_students = {{"s2", "이하루", {}}, {"s3", "박가을", {}}, {"s4", "최나래", {}}};
  // Just s3 is a classmate, which is why 가을 is masked when written alone in the tests below.
  terms.classmate_ids = {"s3"};
  terms.teacher_names = {"정지성"};
  return terms;
}

ClassMaskTerms class_terms() {
  ClassMaskTerms terms;
  // c2 and c3 share number 7 on purpose, to force a suffix onto the second one's alias.
  terms.students = {
      {{"c1", "김철수", {}}, 3}, {{"c2", "이영희", {}}, 7}, {{"c3", "박민준", {}}, 7}};
  terms.other_students = {{"o1", "최하늘", {}}, {"o2", "정바다", {}}};
  terms.teacher_names = {"정지성"};
  return terms;
}

// One flag per warning in order, true where the code is kUnknownPlaceholder.
std::vector<bool> codes(const std::vector<AiWarning>& warnings) {
  std::vector<bool> unknown;
  for (const AiWarning& w : warnings)
    unknown.push_back(w.code == AiWarningCode::kUnknownPlaceholder);
  return unknown;
}

TEST(AliasTableTest, StudentFormFollowsTheOrderIdsAndKeepsAForTheStudent) {
  // Letters follow the id list: s4 gets B and s3 gets C. The unknown s9, the student's own s1 and
  // the repeated s4 use up no letter, and the unlisted s2 takes the next one, D. The roster itself
  // stays in the order of the terms.
  AliasTable table = work_mode_alias_table(student_terms(), {"s4", "s9", "s1", "s3", "s4"});
  EXPECT_EQ(table.alias_roster(),
            (Roster{{"s1", "학생A"}, {"s2", "학생D"}, {"s3", "학생C"}, {"s4", "학생B"}}));
  for (const AliasRosterEntry& entry : table.alias_roster()) {
    EXPECT_EQ(table.alias_of_student(entry.id), entry.alias);
  }
  EXPECT_EQ(table.alias_of_student("s9"), std::nullopt);
  EXPECT_EQ(table.reserved_aliases(), (std::set<std::string>{"학생A"}));
  // Every person is registered from the start, with nothing replaced yet.
  ASSERT_EQ(table.rows().size(), 4u);
  for (const Replacement& row : table.rows()) {
    EXPECT_EQ(row.kind, ReplacementKind::kStudentName);
    EXPECT_EQ(row.count, 0u);
  }
  EXPECT_TRUE(table.sent_aliases().empty());
}

TEST(AliasTableTest, ClassFormGivesNumbersToTheClassAndLettersToEveryoneElse) {
  const AliasTable table = build_alias_table(class_terms());
  // Numbers are padded to two digits, and the second student numbered 7 becomes 07-2. Everyone
  // else starts at 학생A, since no letter is held back for a student here.
  EXPECT_EQ(table.alias_roster(), (Roster{{"c1", "학생03"},
                                          {"c2", "학생07"},
                                          {"c3", "학생07-2"},
                                          {"o1", "학생A"},
                                          {"o2", "학생B"}}));
  ClassMaskTerms general = class_terms();
  general.students.clear();
  const AliasTable without_class = build_alias_table(general);
  EXPECT_EQ(without_class.alias_roster(), (Roster{{"o1", "학생A"}, {"o2", "학생B"}}));
}

TEST(AliasTableTest, ReferencesOfToolArgumentsResolveToOneStudentOrNone) {
  struct Case {
    std::string reference;
    std::optional<std::string> homeroom;
    std::optional<std::string> subject;
  };
  // Subject class: numbers are roster positions, so c1 is 1, c2 is 2, c3 is 3.
  const Case kCases[] = {
      {"7", "c2", std::nullopt},
      {"07", "c2", std::nullopt},
      {"7번", "c2", std::nullopt},
      {"학생 7", "c2", std::nullopt},
      {"학생007", "c2", std::nullopt},
      {"07번", "c2", std::nullopt},
      {"7-2", "c3", std::nullopt},
      {"7번-2", "c3", std::nullopt},
      {" 학생07-2 ", "c3", std::nullopt},
      {"학생3", "c1", "c3"},
      {"학생 03", "c1", "c3"},
      {"3", "c1", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"1000", std::nullopt, std::nullopt},
      {"07-2번", std::nullopt, std::nullopt},
      {"학생A", std::nullopt, std::nullopt},
  };
  const AliasTable homeroom = build_alias_table(class_terms());
  ClassMaskTerms subject_terms = class_terms();
  // With order numbers a bare "3" could mean something other than a position, so it resolves to
  // nobody, while "학생3" still gives c3.
  subject_terms.order_numbers = true;
  // Replaces the numbers 3, 7, 7 with 1, 2, 3, so no suffix is needed and 7 names nobody.
  for (std::uint32_t i = 0; i < 3; ++i) subject_terms.students[i].number = i + 1;
  const AliasTable subject = build_alias_table(subject_terms);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(homeroom.student_of_reference(c.reference), c.homeroom);
    EXPECT_EQ(subject.student_of_reference(c.reference), c.subject);
  }

  const AliasTable student = work_mode_alias_table(student_terms(), {"s3"});
  // In the student form the label may contain a space, but the letter or a number alone is not
  // enough.
  EXPECT_EQ(student.student_of_reference("학생 B"), "s3");
  EXPECT_EQ(student.student_of_reference("B"), std::nullopt);
  EXPECT_EQ(student.student_of_reference("2"), std::nullopt);
}

TEST(AliasTableTest, AnAliasCountsAsSeenOnlyWhereNothingContinuesIt) {
  struct Case {
    std::string text;
    std::string needle;
    bool found;
  };
  // A following letter, digit, or hyphen with a digit continues the alias; a hyphen before
  // anything else does not. Text in front is ignored, a later clean occurrence is enough,
  // full-width letters are not folded, and an empty needle is never found.
  const Case kCases[] = {
      {"학생07-2가", "학생07", false}, {"학생070", "학생07", false},
      {"학생07-x", "학생07", true},    {"학생07-2, 학생07", "학생07", true},
      {"학생07-", "학생07", true},     {"학생AB", "학생A", false},
      {"학생Ａ", "학생A", false},      {"학생A가 학생AB", "학생A", true},
      {"x학생A", "학생A", true},       {"학생A", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_in_text_at_boundary(c.text, c.needle), c.found);
  }
  // 학생B occurs in the texts but is left out because the second list names it. The result does not
  // follow the texts, where 학생C comes first.
  EXPECT_EQ(name_hits_at_boundary({"학생B", "학생A", "학생C"}, {"학생B"}, {"학생C", "학생B 학생A"}),
            (Strings{"학생A", "학생C"}));
}

TEST(AliasTableTest, OnlyAliasesShownAtABoundaryJoinTheSentSet) {
  AliasTable table = build_alias_table(class_terms());
  // 이영희 is masked without being shown: its alias is counted but not sent.
  auto typed = table.mask_text_with_aliases("이영희가 왔다");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->text, "학생07가 왔다");
  EXPECT_EQ(typed->count, 1u);
  EXPECT_TRUE(table.sent_aliases().empty());

  auto nobody = table.mask_texts_for_chat({"아무도 없다"});
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->count, 0u);
  EXPECT_TRUE(table.sent_aliases().empty());

  auto masked = table.mask_texts_for_chat({"박민준과", "최하늘이 정지성 선생님께"});
  ASSERT_TRUE(masked);
  // The particle is fitted to the alias: 최하늘이 becomes 학생A가, since A is read with a final vowel.
  EXPECT_EQ(masked->texts, (Strings{"학생07-2과", "학생A가 [교사] 선생님께"}));
  // The teacher's name counts as the third replacement, but [교사] is no student alias and stays out
  // of the sent set.
  EXPECT_EQ(masked->count, 3u);
  EXPECT_EQ(table.sent_aliases(), (std::set<std::string>{"학생07-2", "학생A"}));
  // Counts of the run add up per row.
  auto again = table.mask_text_for_chat("박민준");
  ASSERT_TRUE(again);
  for (const Replacement& row : table.rows()) {
    if (row.placeholder == "학생07-2") {
      // One from the earlier batch and one from this call.
      EXPECT_EQ(row.count, 2u);
    }
  }
}

TEST(AliasTableTest, RestoresOnlyAliasesTheAiWasShownOrThatAreReserved) {
  AliasTable table = work_mode_alias_table(student_terms(), {"s3"});  // s3 B, s2 C, s4 D
  // Masks the name without marking its alias as shown, so 학생C is still unknown to
  // unmask_chat_text.
  ASSERT_TRUE(table.mask_text_with_aliases("이하루가 왔다"));
  UnmaskResult hidden = table.unmask_chat_text("학생C가 왔고 학생A가 말했다");
  // 학생A is reserved from the start, so it is restored without having been sent, and 가 becomes 이
  // after the final consonant of 보람.
  EXPECT_EQ(hidden.text, "학생C가 왔고 김보람이 말했다");
  EXPECT_EQ(codes(hidden.warnings), std::vector<bool>{true});
  EXPECT_TRUE(hidden.other_students.empty());  // the run's own student is no other student

  table.reserve_alias("학생C");
  // Reserving is enough to restore the alias, though it still was never sent.
  EXPECT_EQ(table.unmask_chat_text("학생C가 왔다").text, "이하루가 왔다");

  AliasTable shown = work_mode_alias_table(student_terms(), {"s3"});
  auto masked = shown.mask_texts_for_chat({"최나래를 만났다"});
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->texts, Strings{"학생D를 만났다"});
  const UnmaskResult restored = shown.unmask_chat_text("학생D가 답했다");
  EXPECT_EQ(restored.text, "최나래가 답했다");
  EXPECT_TRUE(restored.warnings.empty());
  EXPECT_EQ(restored.other_students, Strings{"최나래"});
}

// A classmate's given name written alone has a label of its own for the whole run, past the
// roster's letters, so an answer comes back as written even when the full name was shown too; a
// conversation of no class masks every student's given name the same way.
TEST(AliasTableTest, AGivenNameAloneKeepsItsOwnLabelForTheRunAndComesBackAsWritten) {
  AliasTable table = work_mode_alias_table(student_terms(), {"s3"});  // s3 B, s2 C, s4 D
  auto first = table.mask_texts_for_chat({"가을 축제"});
  ASSERT_TRUE(first);
  // B, C and D are taken by the roster, so the given name gets E.
  EXPECT_EQ(first->texts, Strings{"학생E 축제"});
  auto second = table.mask_texts_for_chat({"박가을이 발표함", "보람이와 가을처럼"});
  ASSERT_TRUE(second);
  // The student's own given name shares 학생A instead of getting a label of its own.
  EXPECT_EQ(second->texts, (Strings{"학생B가 발표함", "학생A이와 학생E처럼"}));
  const UnmaskResult back = table.unmask_chat_text("학생E 축제에서 학생B이 발표함");
  EXPECT_EQ(back.text, "가을 축제에서 박가을이 발표함");
  // Just the full name is reported here; the restored 가을 adds no entry.
  EXPECT_EQ(back.other_students, Strings{"박가을"});

  ClassMaskTerms general = class_terms();
  general.students.clear();
  // With no class there are no classmates to select, so this flag is what makes given names
  // written alone get masked.
  general.mask_others_given_names = true;
  AliasTable everyone = build_alias_table(general);  // o1 A, o2 B; given names C, D
  auto masked = everyone.mask_texts_for_chat({"정바다와 바다처럼 하늘이가"});
  ASSERT_TRUE(masked);
  // Given-name labels follow the roster, not the text: 하늘 of o1 has C and 바다 of o2 has D, though
  // 바다 comes first here.
  EXPECT_EQ(masked->texts, Strings{"학생B와 학생D처럼 학생C이가"});
  EXPECT_EQ(everyone.unmask_chat_text(masked->texts[0]).text, "정바다와 바다처럼 하늘이가");
}

TEST(AliasTableTest, ALabelTheTeacherTypedMakesAShownAliasAmbiguous) {
  AliasTable table = work_mode_alias_table(student_terms(), {"s3"});  // s2 is 학생C
  auto typed = table.mask_text_with_aliases("학생 C에게 물어봐");
  ASSERT_TRUE(typed);
  // The typed label is recorded in its joined form, without the space.
  EXPECT_EQ(table.typed_aliases(), (std::set<std::string>{"학생C"}));
  ASSERT_TRUE(table.mask_texts_for_chat({"이하루가 왔다"}));
  ASSERT_TRUE(table.sent_aliases().contains("학생C"));

  const UnmaskResult result = table.unmask_chat_text("학생C가 답했다");
  // 학생C could now mean the teacher's own label or 이하루, so it is left as written, with a kOther
  // warning instead of an unknown-placeholder one.
  EXPECT_EQ(result.text, "학생C가 답했다");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0].code, AiWarningCode::kOther);

  table.reserve_alias("학생C");  // reserved: the student's row wins again
  EXPECT_EQ(table.unmask_chat_text("학생C가 답했다").text, "이하루가 답했다");
}

TEST(AliasTableTest, FailedMaskingChangesNeitherRowsNorSentAliases) {
  AliasTable table = work_mode_alias_table(student_terms(), {"s3"});
  // A successful call first, so that the comparison below is made against rows and a sent set that
  // are not empty.
  ASSERT_TRUE(table.mask_texts_for_chat({"박가을"}));
  const std::vector<Replacement> rows = table.rows();
  const std::set<std::string> sent = table.sent_aliases();

  // "가이-하루" hides 이하루 behind a hyphen, which is reported as left over. The whole batch fails, so
  // 최나래 in the first text adds neither a count nor a sent alias.
  auto failed = table.mask_texts_for_chat({"최나래", "가이-하루"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MaskError::Kind::kLeftOver);
  auto typed = table.mask_text_with_aliases("학생 D와 가이-하루");
  ASSERT_FALSE(typed);
  EXPECT_EQ(table.rows(), rows);
  EXPECT_EQ(table.sent_aliases(), sent);
  EXPECT_TRUE(table.typed_aliases().contains("학생D"));  // typed labels stay all the same
}

// A data folder holding more persons than there are labels: the last ones share "학생ZZ", are
// masked all the same, and are never restored.
TEST(AliasTableTest, PersonsPastTheLabelListShareTheLastLabelAndStayMasked) {
  ClassMaskTerms terms;
  // 26 × 26 = 676 pairs are more than the 663 persons needed, so the size check ends the loops and
  // the ids run from p0 to p662.
  for (char32_t i = 0; i < 26 && terms.other_students.size() < kAliasLabelCount + 2; ++i) {
    for (char32_t j = 0; j < 26 && terms.other_students.size() < kAliasLabelCount + 2; ++j) {
      std::string name = "남";
      // 0xAC00 is 가, and a step of 28 moves to the next syllable without a final consonant. The
      // names are therefore distinct and end in a vowel, which suits the 가 added below.
      text::append_utf8(name, 0xAC00 + 28 * i);
      text::append_utf8(name, 0xAC00 + 28 * j);
      terms.other_students.push_back({"p" + std::to_string(terms.other_students.size()), name, {}});
    }
  }
  const std::string last_name = terms.other_students.back().name;
  // Has to exist before the table is built, because the shortage is logged during construction.
  log::ScopedCapture capture;
  AliasTable table = build_alias_table(terms);
  EXPECT_TRUE(capture.contains("별칭이 모자라"));
  EXPECT_EQ(table.alias_of_student("p659"), "학생ZY");
  // Index 660 is the last label, so p660 takes it properly and p661 and p662 share it.
  EXPECT_EQ(table.alias_of_student("p660"), "학생ZZ");
  EXPECT_EQ(table.alias_of_student("p662"), "학생ZZ");

  auto masked = table.mask_text_for_chat(last_name + "가 왔다");
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->text, "학생ZZ가 왔다");
  const UnmaskResult result = table.unmask_chat_text("학생ZZ가 왔다");
  // The label was sent, but it stands for several persons, so it stays in the text with one
  // warning.
  EXPECT_EQ(result.text, "학생ZZ가 왔다");
  ASSERT_EQ(result.warnings.size(), 1u);
}

}  // namespace
}  // namespace mireudam::deid
