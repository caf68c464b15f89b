/*
 * Checks how a draft plan is put together from stored notes and drafts. The first two tests call
 * the rule functions directly with small tables: how many notes are still missing, how long the
 * text may be and which skeleton comes next. The fixture tests then build a plan from the store,
 * follow it into its JSON form and check the refusals. The hint worked out for a single scene in
 * the first table returns inside the plan's text about insufficient evidence.
 */
#include "drafting/draft_plan.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "seal_fixture.h"
#include "storage/record_files.h"

namespace mireudam::ai::pipeline::test {
namespace {

// The note belongs to S1, the student the plans below are built for. `with_change` decides whether
// coverage_hint counts it as a change or as a plain scene.
storage::Note scene(std::string id, bool with_change, std::vector<std::string> sections) {
  storage::Note n = storage::test::make_note(std::move(id), "S1");
  n.date = "2026-03-01";
  n.activity = "학급 회의";
  n.evidence = "의견을 정리함";
  n.fields.section_keys = std::move(sections);
  if (with_change) n.fields.change = storage::NoteChange{"머뭇거림", "먼저 말함"};
  return n;
}

// For behavior the cases fit a rule of two usable notes of which at least one is a plain scene:
// two scenes or a scene with a change suffice, two changes do not. The other sections are
// satisfied by one note.
TEST(DraftPlanRulesTest, CoverageHint) {
  struct Case {
    const char* name;
    const char* section;
    std::vector<storage::Note> notes;
    std::optional<std::string> hint;
  };
  // Tagged for the right section but marked as reported, so it counts for nothing and the hint
  // still asks for two scenes.
  storage::Note reported = scene("r", false, {"behavior"});
  reported.fields.verified = storage::NoteVerification::kReported;
  // A note counts only for the sections it is tagged with: the career note leaves autonomy empty.
  // A key without a label of its own is shown under 기타. No hint at all, not an empty string, means
  // the evidence suffices.
  const Case kCases[] = {
      {"behavior, nothing usable", "behavior", {reported}, "행특 장면 2건 더"},
      {"autonomy, only career notes", "autonomy", {scene("c", false, {"career"})},
       "자율·자치 역할 또는 장면 1건 더"},
      {"career, nothing", "career", {}, "진로 1건 더"},
      {"club, nothing", "club", {}, "동아리 1건 더"},
      {"another key", "subject:수학", {}, "기타 1건 더"},
      {"two changes", "behavior", {scene("a", true, {"behavior"}), scene("b", true, {"behavior"})},
       "행특 장면 1건 더"},
      {"one scene", "behavior", {scene("a", false, {"behavior"})}, "행특 장면 1건 또는 변화 1건 더"},
      {"one scene and one change", "behavior",
       {scene("a", false, {"behavior"}), scene("b", true, {"behavior"})}, std::nullopt},
      {"two scenes", "behavior",
       {scene("a", false, {"behavior"}), scene("b", false, {"behavior"})}, std::nullopt},
      {"club with one note", "club", {scene("a", false, {"club"})}, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(coverage_hint(c.section, c.notes), c.hint);
  }
}

TEST(DraftPlanRulesTest, TargetsAndSkeletons) {
  EXPECT_EQ(length_target("behavior", 900), (LengthTarget{3, 4, 329, 900}));
  EXPECT_EQ(length_target("club", 1500), (LengthTarget{4, 6, 549, 1500}));
  const std::vector<storage::SkeletonDef> abc = {{"A", {}}, {"B", {}}, {"C", {}}};
  // The results fit taking the number modulo the count of skeletons and moving one on if that hits
  // the previous choice. 4 % 3 = 1 picks B; since B was used last, C follows. With A as the
  // previous one, B stands.
  EXPECT_EQ(choose_skeleton(abc, 4, std::string("B")), "C");
  EXPECT_EQ(choose_skeleton(abc, 4, std::string("A")), "B");
  EXPECT_EQ(choose_skeleton(abc, 2, std::nullopt), "C");
  // With a single skeleton there is nothing to move on to, so the previous one is repeated. An
  // empty list gives an empty name.
  EXPECT_EQ(choose_skeleton({{"A", {}}}, 3, std::string("A")), "A");
  EXPECT_EQ(choose_skeleton({}, 0, std::nullopt), "");
}

class DraftPlanTest : public SealFixture {};

TEST_F(DraftPlanTest, BuildsThePlanAndItsJson) {
  // Both classmates' drafts share 협동 학습을 주도하며 and mix it with pupils' names, so the plan has a
  // common phrase to pick up and names it has to leave out.
  storage::Draft classmate = storage::test::make_draft("D2", "S2", "behavior");
  classmate.current = "이서연은 협동 학습을 주도하며 발표함. 김민준과 토론함.";
  storage::Draft other = storage::test::make_draft("D3", "S3", "behavior");
  other.current = "김보람은 협동 학습을 주도하며 정리함.";
  {
    // The inner block ends the write access before the plan is built from the same store.
    auto locked = store_->write();
    ASSERT_TRUE(save_draft(locked.state(), classmate, {}));
    ASSERT_TRUE(save_draft(locked.state(), other, {}));
    ASSERT_TRUE(save_note(locked.state(), scene("n1", false, {"behavior"}), {}));
  }
  // The class id is carried into the plan as the query gives it.
  auto plan = build_draft_plan(*store_, {"S1", "behavior", std::string("없는 반")});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->template_id, "behavior.draft");
  EXPECT_EQ(plan->class_id, "없는 반");
  ASSERT_EQ(plan->evidence.size(), 1u);
  EXPECT_EQ(plan->evidence[0].id, "E1");
  // One scene falls short of the behavior rule, yet the plan is still returned; the shortage is
  // only a text in `insufficient`.
  EXPECT_EQ(plan->insufficient,
            "근거 부족: 행특 장면 1건 또는 변화 1건 더. 인터뷰에서 장면을 더 적거나, 직접 쓴 글을 "
            "편집기에서 윤문하세요.");
  // Given names stand here without the family name too, because a search for the full name would
  // miss an entry that holds only part of it.
  const std::vector<std::string> roster = {"김민준", "이서연", "김보람", "민준", "서연", "보람"};
  for (const auto* list : {&plan->avoid.phrases, &plan->avoid.openers, &plan->avoid.closers}) {
    for (const std::string& entry : *list) {
      for (const std::string& name : roster) {
        EXPECT_EQ(entry.find(name), std::string::npos) << entry;
      }
    }
  }
  // Without this check the loop above would also pass on empty lists.
  EXPECT_NE(std::find(plan->avoid.phrases.begin(), plan->avoid.phrases.end(), "협동 학습을"),
            plan->avoid.phrases.end());

  // The ordered JSON type keeps insertion order, so comparing the key list pins the order of the
  // fields as well as their presence.
  const nlohmann::ordered_json written = serialize_draft_context(*plan);
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"studentId", "sectionKey", "classId", "templateId",
                                            "evidence", "concerns", "excluded", "keywords",
                                            "skeletons", "skeleton", "avoid", "target",
                                            "insufficient"}));
  const nlohmann::ordered_json& note = written["evidence"][0];
  EXPECT_TRUE(note.contains("traitTags"));
  // Values the note does not have are left out altogether instead of being written as null or
  // empty.
  for (const char* absent : {"quote", "artifact", "role", "change", "sourceType"}) {
    EXPECT_FALSE(note.contains(absent)) << absent;
  }
  // The plan's own optional fields follow the same rule once they are emptied.
  plan->class_id.reset();
  plan->insufficient.reset();
  const nlohmann::ordered_json bare = serialize_draft_context(*plan);
  EXPECT_FALSE(bare.contains("classId"));
  EXPECT_FALSE(bare.contains("insufficient"));
  EXPECT_FALSE(bare.contains("previousSkeleton"));
}

TEST_F(DraftPlanTest, RefusesWhatItCannotPlan) {
  struct Case {
    DraftPlanQuery query;
    std::string message;
  };
  // The last two queries name S1, a student who exists, so the refusal comes from the section:
  // first an unknown key, then a known section that has no draft screen. That message points to
  // the editor instead.
  const Case kCases[] = {
      {{"없음", "behavior", std::nullopt},
       "학생을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요."},
      {{"S1", "없는항목", std::nullopt},
       "학교생활기록부 항목을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요."},
      {{"S1", "volunteer_item", std::nullopt},
       "「봉사활동 활동내용」 항목은 아직 초안 화면을 쓸 수 없습니다(편집기에서 윤문하세요)."},
  };
  for (const Case& c : kCases) {
    auto plan = build_draft_plan(*store_, c.query);
    ASSERT_FALSE(plan);
    // Compares the whole error, so the code is fixed together with the text.
    EXPECT_EQ(plan.error(), plain_ai_error(AiErrorCode::kUnknown, c.message));
  }
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
