/*
 * Checks the masking services from the terms that describe a student or a class through to the
 * masked text, the clipped text, the preview lines and the error wording. Terms are first turned
 * into a mask source, which pairs persons with given-name flags and preset aliases, and the
 * masking calls then work from the same terms. A request gives its one student a letter alias,
 * while a class gives its students number aliases and leaves the letters to everybody else.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deid/class_masking.h"
#include "deid/clip_text.h"
#include "deid/given_name_preview.h"
#include "deid/masking_error_text.h"
#include "deid/name_rules.h"
#include "deid/request_masking.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;
using K = ReplacementKind;

// Classmates are named by id, and the ids need not belong to a person in `other_students`.
StudentMaskTerms request_terms(Strings classmate_ids) {
  StudentMaskTerms terms;
  terms.student = {"s1", "김보람", {}};
  terms.other_students = {{"s2", "이하루", {}}, {"s3", "박가을", {}}, {"s4", "최나래", {}}};
  terms.classmate_ids = std::move(classmate_ids);
  terms.teacher_names = {"정지성"};
  terms.extra_terms = {"꿈나무"};
  return terms;
}

TEST(RequestMaskingTest, GivenNamesAreFlaggedForTheStudentAndTheListedClassmates) {
  struct Case {
    Strings classmate_ids;
    std::vector<bool> flags;
  };
  // Flag 0 is the student and flags 1 to 3 are s2, s3 and s4 in list order. The id s9 matches
  // nobody and is passed over, so the last case flags positions 1 and 3 alone.
  const Case kCases[] = {
      {{}, {true, false, false, false}},
      {{"s3"}, {true, false, true, false}},
      {{"s2", "s4", "s9"}, {true, true, false, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.classmate_ids.size());
    const StudentMaskTerms terms = request_terms(c.classmate_ids);
    // The source holds pointers into `terms`, as the address checks below show, so `terms` has to
    // stay alive and in place while the source is used.
    const MaskSource source = student_mask_source(terms);
    EXPECT_EQ(source.given_name_persons, c.flags);
    ASSERT_EQ(source.persons.size(), 4u);
    EXPECT_EQ(source.persons[0], &terms.student);
    EXPECT_EQ(source.persons[2], &terms.other_students[1]);
    EXPECT_EQ(source.target, 0u);
    EXPECT_EQ(source.preset_aliases[0], "학생A");
    // 학생A is already taken by the target, so free labels start at index 1, which is 학생B.
    EXPECT_EQ(source.first_label_index, 1u);
  }
}

TEST(RequestMaskingTest, MasksTheStudentAsAAndGivenNamesOfClassmatesOnly) {
  const StudentMaskTerms terms = request_terms({"s2"});
  // 하루 is masked because s2 is a listed classmate. The given name 가을 stays, since s3 is not listed
  // and the word may just mean autumn, but the full name 박가을 is masked anyway. Its particle
  // changes from 을 to 를 because 학생C is read with a vowel at the end.
  auto masked =
      mask_texts_for_request({"보람이는 하루와 가을에 박가을을 만났다", "정지성 선생님"}, terms);
  ASSERT_TRUE(masked) << masked.error().message;
  EXPECT_EQ(masked->texts, (Strings{"학생A이는 학생B와 가을에 학생C를 만났다", "[교사] 선생님"}));

  auto empty = mask_text_for_request("", terms);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  EXPECT_FALSE(empty->rows.empty());  // the student and the teacher are registered all the same
}

TEST(RequestMaskingTest, CollectedTermsEndWithTheSchoolVariantsWhenThereIsASchool) {
  StudentMaskTerms terms = request_terms({});
  // A tagged name contributes itself, then its base without the tag, then the other stored forms.
  terms.other_students = {{"s2", "이하루 (2)", {"이하나"}}};
  EXPECT_EQ(student_name_terms(terms), (Strings{"김보람", "이하루 (2)", "이하루", "이하나"}));
  EXPECT_EQ(collect_mask_terms(terms),
            (Strings{"김보람", "이하루 (2)", "이하루", "이하나", "정지성", "꿈나무"}));
  terms.school_name = "한빛고등학교";
  const Strings collected = collect_mask_terms(terms);
  const Strings variants = school_name_mask_variants("한빛고등학교");
  // Guards the iterator arithmetic below, which would step before `begin()` if fewer terms than
  // variants were collected.
  ASSERT_GT(collected.size(), variants.size());
  EXPECT_EQ(
      Strings(collected.end() - static_cast<std::ptrdiff_t>(variants.size()), collected.end()),
      variants);
}

TEST(RequestMaskingTest, ALeftOverNameFailsTheCallAndIsWordedOnce) {
  const StudentMaskTerms terms = request_terms({});
  // In both texts the separated name directly follows a letter and is still there after masking.
  // The count in the message covers both hits, while the quoted list names 박-가을 once.
  auto masked = mask_texts_for_request({"가박-가을", "나박-가을"}, terms);
  ASSERT_FALSE(masked);
  EXPECT_EQ(masking_error_text(masked.error()),
            "실명이 2건 남아 있어 보내지 않았습니다: '박-가을'. 이름을 붙여 쓰거나 고친 뒤 다시 "
            "시도하세요.");

  EXPECT_EQ(
      masking_error_text(MaskError::left_over({"김보람", "이하루", "김보람"})),
      "실명이 3건 남아 있어 보내지 않았습니다: '김보람', '이하루'. 이름을 붙여 쓰거나 고친 뒤 "
      "다시 시도하세요.");
  EXPECT_EQ(masking_error_text(MaskError::rule("빈 입력")), "이름 가리기 규칙 오류: 빈 입력");
}

StudentTerm numbered(std::string id, std::string name, std::uint32_t number) {
  StudentTerm term;
  term.id = std::move(id);
  term.name = std::move(name);
  term.number = number;
  return term;
}

// Numbers are padded to at least two digits, and a repeated number gets -2, -3 and so on in roster
// order. The aliases come back in the order of the students, not of the numbers: 9, 3, 9, 3 gives
// 09, 03, 09-2, 03-2.
TEST(ClassMaskingTest, NumberAliasesFollowNumbersThenRosterOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> numbers;
    Strings aliases;
  };
  const Case kCases[] = {
      {"three share a number", {7, 7, 7}, {"학생07", "학생07-2", "학생07-3"}},
      {"zero and three digits", {123, 0, 5}, {"학생123", "학생00", "학생05"}},
      {"sorted by number, ties by roster",
       {9, 3, 9, 3},
       {"학생09", "학생03", "학생09-2", "학생03-2"}},
      {"subject class by position", {1, 2, 3}, {"학생01", "학생02", "학생03"}},
      {"largest number", {4294967295u}, {"학생4294967295"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClassMaskTerms terms;
    for (std::uint32_t number : c.numbers) terms.students.push_back(numbered("s", "김가", number));
    EXPECT_EQ(number_aliases(terms), c.aliases);
  }
}

TEST(ClassMaskingTest, MasksClassStudentsAsNumbersAndOthersAsLetters) {
  ClassMaskTerms terms;
  terms.students = {numbered("s1", "김보람", 7), numbered("s2", "이하루", 7)};
  terms.other_students = {{"s3", "박가을", {}}};
  terms.school_name = "한빛고등학교";

  const MaskSource source = class_mask_source(terms);
  EXPECT_EQ(source.given_name_persons, (std::vector<bool>{true, true, false}));
  // A person outside the class has no preset alias. With no target and the label index at 0, 박가을
  // becomes 학생A below.
  EXPECT_EQ(source.preset_aliases,
            (std::vector<std::optional<std::string>>{"학생07", "학생07-2", std::nullopt}));
  EXPECT_FALSE(source.target);
  EXPECT_EQ(source.first_label_index, 0u);
  EXPECT_EQ(class_name_terms(terms), (Strings{"김보람", "이하루", "박가을"}));

  // 한빛고 is caught as a short variant of the full school name. 가을이는 stays because given names are
  // flagged for class students and not for the others.
  auto masked = mask_material_text("하루와 김보람, 박가을과 가을이는 한빛고에서", terms);
  ASSERT_TRUE(masked) << masked.error().message;
  EXPECT_EQ(masked->text, "학생07-2와 학생07, 학생A와 가을이는 [학교명]에서");
}

// The limit counts characters, not bytes: 300 times 가 is 900 bytes and still fits. A longer text
// is cut at white space, and if that space lies inside a name or number the cut moves further
// back.
TEST(ClipTextTest, CutsAtWhiteSpaceBeforeAnyProtectedSpan) {
  const std::string ga = "가";
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string clipped;
  };
  // In the name case the spaces are at 297 and 299. The one at 299 is inside 김 보람, so the cut
  // falls at 297. In the phone case the spaces at 294 and 299 are inside the number, so the cut
  // falls at 290. Without any usable space the result is empty rather than half a word.
  const Case kCases[] = {
      {"fits whole", repeat(ga, 300), repeat(ga, 300)},
      {"space at the limit", repeat(ga, 300) + " 나", repeat(ga, 300)},
      {"word across the limit", repeat(ga, 295) + " 나다라마바사", repeat(ga, 295)},
      {"separated name across the cut", repeat(ga, 297) + " 김 보람 끝", repeat(ga, 297)},
      {"phone across the cut", repeat(ga, 290) + " 010 1234 5678 끝", repeat(ga, 290)},
      {"no white space", repeat(ga, 301), ""},
      {"short text is normalised", "가\u200B나\u00A0다", "가나 다"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_text_safely(c.text, 300, {"김보람"}), c.clipped);
  }
}

TEST(GivenNamePreviewTest, ListsUsedGivenNameRowsOnly) {
  // The second row was never used and the third is a full name, so neither gets a preview line.
  const std::vector<Replacement> rows = {{K::kGivenName, "보람", "학생A", 2},
                                         {K::kGivenName, "하루", "학생B", 0},
                                         {K::kStudentName, "박가을", "학생C", 1},
                                         {K::kGivenName, "민준", "[이름]", 1}};
  EXPECT_EQ(given_name_hits_preview(rows),
            (Strings{"'보람' → 학생A (2회)", "'민준' → [이름] (1회)"}));
  EXPECT_TRUE(given_name_hits_preview({}).empty());
}

}  // namespace
}  // namespace mireudam::deid
