/*
 * Checks the helpers that describe a class for one student's draft: who its members are, what
 * classmates have written, where the student stands and which skeleton the one before used. The
 * fixture supplies the store; a test saves drafts, notes or classes under a short write lock and
 * then reads the same store through the function under test. Expected orders and positions rest on
 * the fixture's roster, in which S1, S2 and S3 stand in that order in H1 and S5 is in no class.
 * The last test needs no store and only steps through skeleton ids.
 */
#include "drafting/internal/class_context.h"

#include <gtest/gtest.h>

#include "seal_fixture.h"
#include "storage/record_files.h"

namespace mireudam::ai::pipeline::test {
namespace {

using storage::Draft;

// Sets just the three fields these tests vary; the rest of the definition keeps its defaults.
storage::SectionDef section(std::string key, bool per_class,
                            storage::ClassKind scope = storage::ClassKind::kHomeroom) {
  storage::SectionDef def;
  def.key = std::move(key);
  def.per_class = per_class;
  def.scope = scope;
  return def;
}

storage::DraftVersion ai_version(std::string text, std::optional<std::string> skeleton,
                                 std::vector<std::string> note_ids = {}) {
  storage::DraftVersion version;
  // Reads text before it is moved into the version below, so this line has to stay above the move.
  version.id = "v-" + text;
  version.at = "2025-03-01T00:00:00.000Z";
  version.text = std::move(text);
  version.source = storage::DraftVersionSource::kAi;
  version.skeleton = std::move(skeleton);
  // The whole text becomes a single sentence entry, even when it holds several sentences. It is
  // taken from version.text because the parameter has been moved from by now.
  version.sentences = std::vector<storage::DraftSentence>{{version.text, {"E1"}, note_ids}};
  return version;
}

class ClassContextTest : public SealFixture {
 protected:
  // The write lock lasts for this one call and is released before the test reads the store. A
  // failed ASSERT leaves only this helper, so the test itself goes on after recording the failure.
  void save(const Draft& draft) {
    auto locked = store_->write();
    ASSERT_TRUE(save_draft(locked.state(), draft, {}));
  }
  void save(const storage::Class& record) {
    auto locked = store_->write();
    ASSERT_TRUE(save_class(locked.state(), record, {}));
  }
  static std::vector<std::string> ids(const std::vector<storage::Student>& students) {
    std::vector<std::string> out;
    for (const auto& s : students) out.push_back(s.meta.id);
    return out;
  }
};

// The class lists S3 twice, the deleted S4 and an id that belongs to no student. The repeat, the
// deleted one and the unknown one drop out, and the rest come back in roster order, not in the
// order the class lists them.
TEST_F(ClassContextTest, MembersInRosterOrderEachOnce) {
  add_student("S6", "하나");
  add_student("S7", "가나");  // the same number as S6: the name decides
  delete_student("S4");
  save(storage::test::make_class("K1", {"S6", "S3", "S3", "S4", "S7", "없음", "S2"}));
  EXPECT_EQ(ids(load_class_members(*store_, store_->get_class("K1"))),
            (std::vector<std::string>{"S2", "S3", "S7", "S6"}));
  // No class gives an empty list, not an error.
  EXPECT_TRUE(load_class_members(*store_, std::nullopt).empty());
}

// S2 has one draft in H1 and one in C2, and S3 has a draft with no class. The same members are
// then read three times, changing only the section's per-class setting and the class id.
TEST_F(ClassContextTest, ClassmatesTextsFollowTheClassFilterOfPerClassSections) {
  Draft here = storage::test::make_draft("D1", "S2", "club", std::string("H1"));
  here.current = "동아리에서 발표함. 실험을 설계함.";
  here.versions = {ai_version("실험을 설계함. 결과를 정리함.", std::string("B"))};
  Draft elsewhere = storage::test::make_draft("D2", "S2", "club", std::string("C2"));
  elsewhere.current = "다른 반 글.";
  Draft untagged = storage::test::make_draft("D0", "S3", "club");
  untagged.current = "반 없는 글.";
  for (const Draft& d : {here, elsewhere, untagged}) save(d);

  const std::vector<storage::Student> members = load_class_members(*store_, store_->get_class("H1"));
  const auto per_class = collect_classmate_texts(*store_, "S1", section("club", true), members,
                                                 std::string("H1"));
  // Only the H1 draft passes. The current text comes first and the sentences of the AI version
  // follow, with repeats left out: 2 from the current text plus 2 from the version, of which "실험을
  // 설계함." is already there, make 3.
  ASSERT_EQ(per_class.size(), 1u);
  EXPECT_EQ(per_class[0].student_id, "S2");
  EXPECT_EQ(per_class[0].sentences,
            (std::vector<std::string>{"동아리에서 발표함.", "실험을 설계함.", "결과를 정리함."}));
  // Counts the current text alone; the third sentence above exists only in the version.
  EXPECT_EQ(per_class[0].current_sentences.size(), 2u);
  EXPECT_EQ(per_class[0].skeleton, "B");
  EXPECT_EQ(per_class[0].no, 8u);

  // For a per-class section, a missing class id does not mean any class. It matches drafts that
  // carry no class themselves, so S3 is found and both drafts of S2 are passed over.
  const auto no_filter =
      collect_classmate_texts(*store_, "S1", section("club", true), members, std::nullopt);
  ASSERT_EQ(no_filter.size(), 1u);
  EXPECT_EQ(no_filter[0].student_id, "S3");

  // Without the per-class setting the class id filters nobody out, so S3's untagged draft appears
  // as well. For S2 the text is still that of the H1 draft, not the one from C2.
  const auto not_per_class =
      collect_classmate_texts(*store_, "S1", section("club", false), members, std::string("H1"));
  ASSERT_EQ(not_per_class.size(), 2u);
  EXPECT_EQ(not_per_class[0].sentences, (std::vector<std::string>{"동아리에서 발표함.", "실험을 설계함.", "결과를 정리함."}));
}

// S1 has an AI version with skeleton A, S2 has only handwritten text and S3 has no draft.
TEST_F(ClassContextTest, PositionAndThePreviousSkeleton) {
  Draft first = storage::test::make_draft("D1", "S1", "behavior");
  first.versions = {ai_version("성실함.", std::string("A"))};
  Draft manual = storage::test::make_draft("D2", "S2", "behavior");
  manual.current = "손으로 씀.";
  for (const Draft& d : {first, manual}) save(d);
  const storage::SectionDef behavior = section("behavior", false);

  struct Case {
    const char* student;
    std::size_t position;
    std::optional<std::string> previous;
  };
  // Only the student directly before is looked at: S3 gets no skeleton, although S1 two places
  // ahead has one. Position 0 stands both for the first student of a class and for a student
  // without a class.
  const Case kCases[] = {{"S1", 0, std::nullopt},
                         {"S2", 1, std::string("A")},
                         {"S3", 2, std::nullopt},  // S2 has no AI version
                         {"S5", 0, std::nullopt}};  // in no class
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.student);
    const ClassContext context = gather_class_context(*store_, c.student, behavior, std::nullopt);
    EXPECT_EQ(context.position, c.position);
    EXPECT_EQ(context.previous_skeleton, c.previous);
  }
}

TEST_F(ClassContextTest, PicksTheSectionsClass) {
  storage::Class club = storage::test::make_class("CL", {"S1"});
  club.kind = storage::ClassKind::kClub;
  save(club);
  // Turns the missing result into the word "none", so that a failed comparison prints class ids.
  auto picked = [&](const storage::SectionDef& def, std::optional<std::string> id) {
    auto chosen = pick_section_class(*store_, "S1", def, id);
    return chosen ? chosen->meta.id : std::string("none");
  };
  // The club section finds the club class although its scope says homeroom, so here the scope does
  // not decide.
  EXPECT_EQ(picked(section("club", true, storage::ClassKind::kHomeroom), std::nullopt), "CL");
  EXPECT_EQ(picked(section("behavior", false), std::nullopt), "H1");
  // A given id of a class the student is in goes before the section's usual choice. An id that
  // matches no class, as on the next line, is ignored and the usual choice stands.
  EXPECT_EQ(picked(section("behavior", false), std::string("CL")), "CL");
  EXPECT_EQ(picked(section("behavior", false), std::string("없는 반")), "H1");
  // S1 has no subject class, so the choice falls back to H1. The result is empty for S5, who has
  // no class to fall back to.
  EXPECT_EQ(picked(section("subject:x", true, storage::ClassKind::kSubject), std::nullopt), "H1");
  EXPECT_EQ(pick_section_class(*store_, "S5", section("behavior", false), std::nullopt),
            std::nullopt);
}

// The trait order follows the sentences, then the tags of each sentence's notes, and keeps the
// first place of every tag. Here n1 gives diligence and nosuch; the second sentence has no notes;
// n2 adds care, and its diligence is already in the list.
TEST_F(ClassContextTest, TraitOrdersAndOwnSentences) {
  storage::Note a = storage::test::make_note("n1", "S2");
  a.fields.trait_tags = std::vector<std::string>{"diligence", "nosuch"};
  storage::Note b = storage::test::make_note("n2", "S2");
  b.fields.trait_tags = std::vector<std::string>{"care", "diligence"};
  {
    // The inner block releases the write lock before the store is read again.
    auto locked = store_->write();
    ASSERT_TRUE(save_note(locked.state(), a, {}));
    ASSERT_TRUE(save_note(locked.state(), b, {}));
  }
  auto cards = store_->taxonomy_for_year();
  // Points into cards, which must outlive it. The taxonomy may be absent, so the expected text
  // below has a form for either case.
  const storage::Taxonomy* card_list = cards ? &*cards : nullptr;
  const std::vector<storage::DraftSentence> sentences = {{"가.", {}, std::vector<std::string>{"n1"}},
                                                         {"나.", {}, std::nullopt},
                                                         {"다.", {}, std::vector<std::string>{"n2"}}};
  // With the taxonomy, tags appear under their labels; nosuch has none and keeps its raw id.
  EXPECT_EQ(trait_order_of_sentences(*store_, sentences, card_list),
            card_list ? "성실·책임 → nosuch → 배려·나눔" : "diligence → nosuch → care");
  // A note cited twice in one sentence adds its tags once.
  EXPECT_EQ(trait_order_of_sentences(*store_, {{"가.", {}, std::vector<std::string>{"n1", "n1"}}},
                                     nullptr),
            "diligence → nosuch");
  // Sentences without notes give no value at all, which differs from an empty order.
  EXPECT_FALSE(trait_order_of_sentences(*store_, {{"가.", {}, std::nullopt}}, nullptr));

  Draft one = storage::test::make_draft("D1", "S1", "behavior", std::string("H1"));
  one.current = "같은 문장. 첫째.";
  Draft two = storage::test::make_draft("D2", "S1", "behavior", std::string("K"));
  two.current = "같은 문장.";
  for (const Draft& d : {one, two}) save(d);
  // Both drafts count, although they belong to different classes and the section is per class.
  // Unlike the classmates' sentences, repeats stay: "같은 문장." comes once from each draft.
  EXPECT_EQ(own_previous_sentences(*store_, *store_->get_student("S1"), section("behavior", true)),
            (std::vector<std::string>{"같은 문장.", "첫째.", "같은 문장."}));
}

// The id after the last one wraps round to the first. An id that is not in the list also starts at
// the first, and an empty list gives an empty id.
TEST(NextSkeletonTest, Rotates) {
  EXPECT_EQ(next_skeleton_id({"A", "B", "C"}, "C"), "A");
  EXPECT_EQ(next_skeleton_id({"A", "B", "C"}, "A"), "B");
  EXPECT_EQ(next_skeleton_id({"A", "B"}, "Z"), "A");
  EXPECT_EQ(next_skeleton_id({}, "A"), "");
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
