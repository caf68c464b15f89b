// Saving one fact as a note of a student over the agent fixture's store: the placement by the
// conversation's class, the tag and the activity by the source, the known fact saved once, a
// failed save's sentence; and the records check that a draft needs.
#include "chat/tools/fact_notes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "storage/record_files.h"
#include "support/agent_fixture.h"

namespace mireudam::chat::tools {
namespace {

using FactNotesTest = test::AgentFixture;

TEST_F(FactNotesTest, ANoteIsPlacedByTheConversationAndTaggedByItsSource) {
  ToolContext homeroom = student_context("S1");
  ASSERT_EQ(save_fact_note(homeroom, "S1", "career", "", "의학 관련 책을 읽었다.", 4).value(),
            true);
  ToolContext subject = student_context("S1", test::kSubject);
  ASSERT_EQ(
      save_fact_note(subject, "S1", "club", "수업 장면", "함수를 설명했다.", std::nullopt).value(),
      true);
  const auto notes = store_->notes_of_student("S1");
  ASSERT_EQ(notes.size(), 2u);
  const storage::Note& career = notes[0].evidence == "의학 관련 책을 읽었다." ? notes[0] : notes[1];
  const storage::Note& lesson = &career == &notes[0] ? notes[1] : notes[0];
  EXPECT_EQ(career.tags, std::vector<std::string>({std::string("자료:") + test::kDoc}));
  EXPECT_EQ(career.activity, "자료");
  EXPECT_EQ(career.domain, "진로");
  EXPECT_EQ(career.class_id, std::nullopt);
  EXPECT_EQ(career.fields.section_keys, std::vector<std::string>({"career"}));
  EXPECT_EQ(lesson.tags, std::vector<std::string>({"대화"}));
  EXPECT_EQ(lesson.activity, "수업 장면");
  EXPECT_EQ(lesson.class_id, std::optional<std::string>(test::kSubject));
  EXPECT_EQ(lesson.domain, "수학");
  EXPECT_EQ(lesson.fields.section_keys,
            std::vector<std::string>({std::string("subject:") + test::kSubject}));
}

TEST_F(FactNotesTest, AKnownFactOfTheSameViewIsNotSavedAgain) {
  ToolContext context = student_context("S2");
  EXPECT_EQ(save_fact_note(context, "S2", "behavior", "", "방송부 활동", std::nullopt).value(),
            true);
  EXPECT_EQ(save_fact_note(context, "S2", "behavior", "", "방송부 활동", std::nullopt).value(),
            false);
  // Compared byte for byte: a padded detail is another fact.
  EXPECT_EQ(save_fact_note(context, "S2", "behavior", "", " 방송부 활동", std::nullopt).value(),
            true);
  EXPECT_EQ(context.saved_note_ids.size(), 2u);
  // The subject class's view does not hold the homeroom's notes.
  ToolContext subject = student_context("S2", test::kSubject);
  EXPECT_EQ(
      save_fact_note(subject, "S2", "subject_detail", "", "방송부 활동", std::nullopt).value(),
      true);
}

TEST_F(FactNotesTest, AFailedSaveAnswersItsSentenceAndListsNothing) {
  ToolContext context = student_context("S3");
  files_.inject_failure(platform::FaultInjectingFileSystem::Operation::kWrite, ENOSPC);
  auto saved = save_fact_note(context, "S3", "behavior", "", "실험을 도왔다.", std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_TRUE(context.saved_note_ids.empty());
  EXPECT_TRUE(store_->notes_of_student("S3").empty());
}

TEST_F(FactNotesTest, MaterialLinesCountOnlyOutsideSubjectWork) {
  const storage::Student s5 = *store_->get_student("S5");
  EXPECT_TRUE(student_has_records(student_context("S5"), s5, "behavior"));
  EXPECT_FALSE(student_has_records(student_context("S5"), s5, "subject_detail"));
  ToolContext bare = student_context("S5");
  bare.materials.clear();
  EXPECT_FALSE(student_has_records(bare, s5, "behavior"));
}

}  // namespace
}  // namespace mireudam::chat::tools
