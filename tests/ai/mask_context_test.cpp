/*
 * Checks what the domain layer prepares before student text is masked for AI use: the written
 * forms of a student number, the notice that counts excluded notes, and the mask terms of one
 * student. The first two functions work on plain values, while the last reads store_ after the
 * test has changed it.
 */
#include "domain/mask_context.h"

#include <gtest/gtest.h>

#include "seal_fixture.h"
#include "storage/record_files.h"

namespace mireudam::ai::pipeline::test {
namespace {

TEST(MaskContextTest, NumberForms) {
  struct Case {
    const char* name;
    std::uint32_t grade, ban, no;
    std::string key;
    std::vector<std::string> forms;
  };
  // Grade, two-digit ban and two-digit no run together, so 2, 3, 7 gives 20307. With no 0 that
  // form is left out, and a key that is blank after trimming adds nothing.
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
  EXPECT_FALSE(domain::notes_excluded_notice({}));
  // Text in parentheses is dropped for 민감 정보, so its two kinds count together as 2.
  EXPECT_EQ(domain::notes_excluded_notice({"민감 정보(가정)", "AI 제외", "민감 정보(건강)"}),
            "관찰 기록 3건은 AI로 보내지 않았습니다(민감 정보 2건, AI 제외 1건).");
  EXPECT_EQ(domain::notes_excluded_notice({"우려 기록(행동특성 및 종합의견에만 씀)",
                                           "우려 기록(행동특성 및 종합의견에만 씀)"}),
            "관찰 기록 2건은 AI로 보내지 않았습니다(우려 기록(행동특성 및 종합의견에만 씀) 2건).");
}

class StudentMaskContextTest : public SealFixture {};

TEST_F(StudentMaskContextTest, BuildsTheStudentForm) {
  delete_student("S4");
  {
    // The inner block ends the write access before the build reads the store.
    auto locked = store_->write();
    locked.state().settings.profile.teacher_name = "  ";
  }
  const deid::StudentMaskTerms terms =
      domain::build_student_mask_context(*store_, *store_->get_student("S1"));
  EXPECT_EQ(terms.student.name, "김민준");
  EXPECT_EQ(terms.classmate_ids, (std::vector<std::string>{"S2", "S3"}));
  std::vector<std::string> others;
  for (const auto& other : terms.other_students) others.push_back(other.name);
  EXPECT_EQ(others, (std::vector<std::string>{"이서연", "김보람", "박가을", "최하늘"}));
  EXPECT_EQ(terms.student_codes, (std::vector<std::string>{"20307", "20308", "20309"}));
  EXPECT_TRUE(terms.teacher_names.empty());
  EXPECT_EQ(terms.school_name, "미르고등학교");
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
