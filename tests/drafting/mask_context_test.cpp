/*
 * Checks what is gathered before a text is masked: a student's number forms, the notice about
 * notes held back, the error for a name that survived, and the term tables for one student, one
 * class and all students. The table tests first edit the fixture's store, through a write guard or
 * delete_student, and then build the terms from it, so the expected lists show the effect of the
 * edit. Names, codes and rows are compared as ordered lists, which makes their order part of what
 * is promised.
 */
#include "domain/mask_context.h"

#include <gtest/gtest.h>

#include "providers/masking_ai_error.h"
#include "seal_fixture.h"
#include "storage/record_files.h"

namespace mireudam::ai::pipeline::test {
namespace {

// The number form is the grade followed by ban and number in two digits each, so grade 2, ban 3,
// no 7 gives 20307. It stands before the key, which is trimmed and left out when nothing remains.
// With number 0 there is no number form, and only the key is returned.
TEST(MaskContextTest, NumberForms) {
  struct Case {
    const char* name;
    std::uint32_t grade, ban, no;
    std::string key;
    std::vector<std::string> forms;
  };
  const Case kCases[] = {
      {"school number and trimmed key", 2, 3, 7, " 2026-2-3-7 ", {"20307", "2026-2-3-7"}},
      {"ban 0 is written 00", 1, 0, 12, "", {"10012"}},
      {"no 0: the key only", 2, 3, 0, "k", {"k"}},
      {"a key of spaces", 2, 3, 7, "   ", {"20307"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    storage::Student student = storage::test::make_student("S", c.key, c.grade, c.ban, c.no);
    EXPECT_EQ(domain::student_number_forms(student), c.forms);
  }
}

TEST(MaskContextTest, NotesExcludedNotice) {
  // No excluded notes gives no notice at all, not a sentence about zero notes.
  EXPECT_FALSE(domain::notes_excluded_notice({}));
  // The two 민감 정보 reasons are counted together although their parentheses differ and another
  // reason stands between them: 2 and 1 make the total of 3.
  EXPECT_EQ(domain::notes_excluded_notice({"민감 정보(가정)", "AI 제외", "민감 정보(건강)"}),
            "관찰 기록 3건은 AI로 보내지 않았습니다(민감 정보 2건, AI 제외 1건).");
  EXPECT_EQ(domain::notes_excluded_notice({"우려 기록(행동특성 및 종합의견에만 씀)",
                                           "우려 기록(행동특성 및 종합의견에만 씀)"}),
            "관찰 기록 2건은 AI로 보내지 않았습니다(우려 기록(행동특성 및 종합의견에만 씀) 2건).");
  // Every reason counts; one of no known label adds no part, and no part leaves no parentheses.
  EXPECT_EQ(domain::notes_excluded_notice({"기타", "AI 제외"}),
            "관찰 기록 2건은 AI로 보내지 않았습니다(AI 제외 1건).");
  EXPECT_EQ(domain::notes_excluded_notice({"기타"}), "관찰 기록 1건은 AI로 보내지 않았습니다.");
}

TEST(MaskContextTest, ALeftOverNameBecomesTheDeidError) {
  // The same name given twice counts as two, so the message reports finds and not distinct names.
  const AiError error =
      masking_error_to_ai_error(deid::MaskError::left_over({"김민준", "김민준"}));
  EXPECT_EQ(error.code, AiErrorCode::kDeidFailed);
  EXPECT_TRUE(error.message.starts_with("실명이 2건 남아 있어 보내지 않았습니다: ")) << error.message;
  EXPECT_FALSE(error.detail);
  EXPECT_FALSE(error.retryable);
  EXPECT_FALSE(error.action);
}

class StudentMaskContextTest : public SealFixture {};

TEST_F(StudentMaskContextTest, BuildsTheStudentForm) {
  delete_student("S4");
  {
    // S2 is copied before the write guard is taken, and the block ends the guard before the store
    // is read again below.
    storage::Student s2 = *store_->get_student("S2");
    auto locked = store_->write();
    // A teacher name of spaces must give no term, not an empty one; teacher_names is checked for
    // that below.
    locked.state().settings.profile.teacher_name = "  ";
    s2.key = "20309";  // the same form as S3's school number: listed once
    ASSERT_TRUE(save_student(locked.state(), s2, {}));
  }
  const deid::StudentMaskTerms terms =
      domain::build_student_mask_context(*store_, *store_->get_student("S1"));
  EXPECT_EQ(terms.student.name, "김민준");
  EXPECT_EQ(terms.classmate_ids, (std::vector<std::string>{"S2", "S3"}));
  std::vector<std::string> others;
  for (const auto& other : terms.other_students) others.push_back(other.name);
  // Names reach further than classmate_ids: the deleted S4 is no classmate any more, yet its name
  // still has to be masked and stays in this list.
  EXPECT_EQ(others, (std::vector<std::string>{"이서연", "김보람", "박가을", "최하늘"}));
  // S4 and S5 are not among the classmates and add no code here, although their names are listed
  // above.
  EXPECT_EQ(terms.student_codes, (std::vector<std::string>{"20307", "20308", "20309"}));
  EXPECT_TRUE(terms.teacher_names.empty());
  EXPECT_EQ(terms.school_name, "미르고등학교");
}

std::vector<std::string> names_of(const std::vector<deid::PersonTerm>& terms) {
  std::vector<std::string> names;
  for (const auto& term : terms) names.push_back(term.name);
  return names;
}

class ClassMaskingTableTest : public SealFixture {};

// S1..S5 are numbers 7..11 of grade 2, class 3; S4 is deleted, and a member given twice, a
// deleted one and an unknown id give one row, none and none.
TEST_F(ClassMaskingTableTest, TakesEachLiveMemberOnceInTheClassOrder) {
  delete_student("S4");
  storage::Class subject = storage::test::make_class("C", {"S3", "S1", "S3", "S4", "없음"});
  subject.kind = storage::ClassKind::kSubject;
  storage::Class homeroom = subject;
  homeroom.kind = storage::ClassKind::kHomeroom;
  struct Case {
    const char* name;
    // A reference, so the two classes must be declared before kCases and outlive it.
    const storage::Class& the_class;
    std::vector<std::uint32_t> numbers;
  };
  // The members come in as S3, S1, S3, S4 and an unknown id, and leave as S1, S3. A subject class
  // numbers these rows 1 and 2, while a homeroom shows the students' own numbers 7 and 9.
  const Case kCases[] = {{"subject: positions", subject, {1, 2}},
                         {"homeroom: own numbers", homeroom, {7, 9}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const deid::ClassMaskTerms terms = domain::class_masking_table(*store_, c.the_class);
    std::vector<std::string> ids;
    std::vector<std::uint32_t> numbers;
    for (const auto& student : terms.students) {
      ids.push_back(student.id);
      numbers.push_back(student.number);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"S1", "S3"}));
    EXPECT_EQ(numbers, c.numbers);
    // Whoever has no row in the class is listed by name here, the deleted S4 included.
    EXPECT_EQ(names_of(terms.other_students),
              (std::vector<std::string>{"이서연", "박가을", "최하늘"}));
    // Codes come only from the students with a row; S2 and S5 are live but give none.
    EXPECT_EQ(terms.student_codes, (std::vector<std::string>{"20307", "20309"}));
    EXPECT_EQ(terms.teacher_names, (std::vector<std::string>{"홍길동"}));
    EXPECT_EQ(terms.school_name, "미르고등학교");
    EXPECT_EQ(terms.order_numbers, c.the_class.kind == storage::ClassKind::kSubject);
  }
}

// The subject order compares grade first, so S2 of grade 1 precedes S1 and S3 of grade 2. The
// homeroom order ignores the grade: S1 and S2 tie on number 7, the id puts S1 first, and S3
// follows with 9.
TEST_F(ClassMaskingTableTest, SubjectClassesOrderByGradeBanAndNumberHomeroomsByNumberThenId) {
  {
    storage::Student s2 = *store_->get_student("S2");
    auto locked = store_->write();
    s2.grade = 1;  // grade 1 comes first in a subject class
    s2.no = 7;     // and shares number 7 with S1 in a homeroom
    ASSERT_TRUE(save_student(locked.state(), s2, {}));
  }
  storage::Class subject = storage::test::make_class("C", {"S3", "S1", "S2"});
  subject.kind = storage::ClassKind::kSubject;
  storage::Class homeroom = subject;
  homeroom.kind = storage::ClassKind::kHomeroom;
  const auto ids = [&](const storage::Class& the_class) {
    std::vector<std::string> out;
    for (const auto& s : domain::class_masking_table(*store_, the_class).students) {
      out.push_back(s.id);
    }
    return out;
  };
  EXPECT_EQ(ids(subject), (std::vector<std::string>{"S2", "S1", "S3"}));
  EXPECT_EQ(ids(homeroom), (std::vector<std::string>{"S1", "S2", "S3"}));
}

TEST_F(ClassMaskingTableTest, SubjectRowsAreNumberedByPositionHomeroomRowsKeepTheirNumbers) {
  {
    auto locked = store_->write();
    // Each student is changed on a copy and stored through save_student, all under one guard. The
    // numbers 12, 3 and 27 are out of id order and have gaps, so a position cannot be mistaken for
    // a number.
    for (auto [id, no] : {std::pair{"S1", 12u}, std::pair{"S2", 3u}, std::pair{"S3", 27u}}) {
      storage::Student s = locked->students.at(id);
      s.no = no;
      ASSERT_TRUE(save_student(locked.state(), s, {}));
    }
  }
  storage::Class subject = storage::test::make_class("C", {"S1", "S2", "S3"});
  subject.kind = storage::ClassKind::kSubject;
  storage::Class homeroom = subject;
  homeroom.kind = storage::ClassKind::kHomeroom;
  const auto rows = [&](const storage::Class& the_class) {
    std::vector<std::string> out;
    for (const auto& s : domain::class_masking_table(*store_, the_class).students) {
      out.push_back(s.id + "#" + std::to_string(s.number));
    }
    return out;
  };
  // Sorted by number the students are S2 (3), S1 (12) and S3 (27), which the subject class
  // renumbers 1, 2, 3.
  EXPECT_EQ(rows(subject), (std::vector<std::string>{"S2#1", "S1#2", "S3#3"}));
  EXPECT_EQ(rows(homeroom), (std::vector<std::string>{"S2#3", "S1#12", "S3#27"}));
}

// Without a class everyone moves to other_students and no row is numbered. The deleted S4 keeps
// its name in the list, five names in all, but loses its code 20310, which leaves four codes.
TEST_F(ClassMaskingTableTest, TheTableOfAllStudentsHasNoClassStudents) {
  delete_student("S4");
  const deid::ClassMaskTerms terms = domain::students_masking_table(*store_);
  EXPECT_TRUE(terms.students.empty());
  EXPECT_FALSE(terms.order_numbers);
  EXPECT_EQ(names_of(terms.other_students),
            (std::vector<std::string>{"김민준", "이서연", "김보람", "박가을", "최하늘"}));
  EXPECT_EQ(terms.student_codes,
            (std::vector<std::string>{"20307", "20308", "20309", "20311"}));
  EXPECT_EQ(terms.teacher_names, (std::vector<std::string>{"홍길동"}));
}

class NoStudentsMaskingTableTest : public storage::test::StoreFixture {};

// With no students the terms from the settings must still be there. Teacher and school name are
// trimmed, and the extra terms keep the order they were entered in, b before a, instead of being
// sorted.
TEST_F(NoStudentsMaskingTableTest, KeepsTheSettingsTerms) {
  auto store = load();
  {
    auto locked = store->write();
    locked->settings.profile.teacher_name = " 한선생 ";
    locked->settings.profile.school_name = "  미르고등학교  ";
    locked->settings.ai.extra_scrub_terms = {"b", "a"};
  }
  const deid::ClassMaskTerms terms = domain::students_masking_table(*store);
  EXPECT_TRUE(terms.students.empty());
  EXPECT_TRUE(terms.other_students.empty());
  EXPECT_TRUE(terms.student_codes.empty());
  EXPECT_EQ(terms.teacher_names, (std::vector<std::string>{"한선생"}));
  EXPECT_EQ(terms.school_name, "미르고등학교");
  EXPECT_EQ(terms.extra_terms, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
