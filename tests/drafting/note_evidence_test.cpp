/*
 * Checks which of a student's notes may serve as evidence for a section, under which label, and
 * for what reason a note is held back. Small builders make the notes; most tests hand them
 * straight to the collecting functions, while the test of the request's ids saves them in the
 * store and resolves them from there. Collected notes are labelled in their output order, but
 * requested ids are labelled by their place in the request. Concerns travel in a list of their own
 * and share the numbering of the evidence.
 */
#include "drafting/note_evidence.h"

#include <gtest/gtest.h>

#include "seal_fixture.h"
#include "storage/record_files.h"

namespace mireudam::ai::pipeline::test {
namespace {

using storage::Note;
using storage::NotePolarity;

Note note(std::string id, std::string date, std::vector<std::string> sections) {
  Note n = storage::test::make_note(std::move(id), "S1");
  n.date = std::move(date);
  // The parameter id has been moved from by now, so the text is built from the note's own copy.
  n.activity = "활동 " + n.meta.id;
  n.evidence = "관찰 " + n.meta.id;
  // This always sets the field, even to an empty list, which is not the same as leaving it unset.
  n.fields.section_keys = std::move(sections);
  return n;
}

Note concern(std::string id, std::string date, std::vector<std::string> sections) {
  Note n = note(std::move(id), std::move(date), std::move(sections));
  n.fields.polarity = NotePolarity::kConcern;
  return n;
}

// Joins label, note id and section label, as in E1:b2:행특, so one comparison covers order,
// numbering and section.
std::vector<std::string> labels_and_ids(const std::vector<EvidenceNote>& entries) {
  std::vector<std::string> out;
  for (const EvidenceNote& e : entries) out.push_back(e.id + ":" + e.note_id + ":" + e.section);
  return out;
}

class NoteEvidenceTest : public SealFixture {
 protected:
  const lint::CompiledLintRuleSet& rules() {
    // The member keeps the rule set alive for as long as the returned reference is used; a local
    // pointer could drop it on return.
    rules_ = store_->lint_rules_for_year();
    return *rules_;
  }
  std::shared_ptr<const lint::CompiledLintRuleSet> rules_;
};

// Behavior's own notes are put in date order, b2 of March 1 before b1 of March 5. Of the nine
// other notes the six newest stay, days 4 to 9, again oldest first. The concern comes last and
// goes on with the numbering as E9.
TEST_F(NoteEvidenceTest, BehaviorTakesItsOwnNotesThenSixNewestOthersThenConcerns) {
  std::vector<Note> notes = {note("b1", "2026-03-05", {"behavior"}),
                             concern("c1", "2026-03-02", {"behavior"}),
                             note("b2", "2026-03-01", {"behavior"})};
  // The date is built with a fixed 0 before the day, so the loop must not go past 9. Odd days
  // belong to career, even ones to club.
  for (int day = 1; day <= 9; ++day) {
    notes.push_back(note("o" + std::to_string(day), "2026-04-0" + std::to_string(day),
                         {day % 2 == 0 ? "club" : "career"}));
  }
  Note deleted = note("gone", "2026-05-01", {"behavior"});
  // The newest note of all, so it would surely show up if deletion were ignored. It is not
  // reported as excluded either.
  deleted.meta.deleted_at = "2026-05-02T00:00:00.000Z";
  notes.push_back(deleted);

  const SectionEvidence got = collect_section_evidence(notes, "behavior", nullptr, rules());
  EXPECT_EQ(labels_and_ids(got.evidence),
            (std::vector<std::string>{"E1:b2:행특", "E2:b1:행특", "E3:o4:동아리", "E4:o5:진로",
                                      "E5:o6:동아리", "E6:o7:진로", "E7:o8:동아리", "E8:o9:진로"}));
  EXPECT_EQ(labels_and_ids(got.concerns), (std::vector<std::string>{"E9:c1:행특"}));
  // evidence_notes holds behavior's own two notes, without the six borrowed from other sections.
  ASSERT_EQ(got.evidence_notes.size(), 2u);
  EXPECT_EQ(got.evidence_notes[0].meta.id, "b2");
  EXPECT_TRUE(got.excluded.empty());

  // Career borrows nothing: days 1, 3, 5, 7 and 9 make the five.
  const SectionEvidence career = collect_section_evidence(notes, "career", nullptr, rules());
  EXPECT_EQ(career.evidence.size(), 5u) << "only career's own notes";
}

TEST_F(NoteEvidenceTest, ExclusionReasonsAndSectionKeys) {
  struct Case {
    const char* name;
    Note note;
    const char* section;
    const char* result;  // "evidence", "dropped" or the exclusion reason
  };
  Note sensitive_role = note("r", "2026-03-01", {"autonomy"});
  sensitive_role.fields.role = "따돌림을 말리는 역할";
  // Two notes here carry two flags each, to fix which reason is named: AI 제외 wins over 전해 들음, and
  // family sensitivity wins over AI 제외.
  Note excluded_reported = note("x", "2026-03-01", {"autonomy"});
  excluded_reported.fields.ai_excluded = true;
  excluded_reported.fields.verified = storage::NoteVerification::kReported;
  Note family = note("f", "2026-03-01", {"behavior"});
  family.fields.sensitive = storage::NoteSensitivity::kFamily;
  family.fields.ai_excluded = true;
  Note reported = note("p", "2026-03-01", {"behavior"});
  reported.fields.verified = storage::NoteVerification::kReported;
  // An empty section list is a decision that the note belongs nowhere, so its domain is not
  // consulted. Once the field is reset, the domain 행특 places the note in behavior.
  Note no_keys = note("n", "2026-03-01", {});
  no_keys.domain = "행특";
  Note by_domain = note("d", "2026-03-01", {});
  by_domain.domain = "행특";
  by_domain.fields.section_keys.reset();
  Note sensitive_behavior = sensitive_role;
  sensitive_behavior.fields.section_keys = std::vector<std::string>{"behavior"};
  const Case kCases[] = {
      {"a concern outside behavior", concern("c", "2026-03-01", {"autonomy"}), "autonomy",
       "우려 기록(행동특성 및 종합의견에만 씀)"},
      {"a sensitive expression in the role, autonomy", sensitive_role, "autonomy", "민감 표현"},
      {"a sensitive expression in the role, behavior", sensitive_behavior, "behavior",
       "민감 표현"},
      {"AI-excluded and reported", excluded_reported, "autonomy", "AI 제외"},
      {"family and AI-excluded", family, "behavior", "민감 정보(가정)"},
      {"reported", reported, "behavior", "전해 들음"},
      {"sectionKeys present but empty", no_keys, "behavior", "dropped"},
      {"no sectionKeys, domain 행특", by_domain, "behavior", "evidence"},
      {"an excluded note of another section is no evidence of behavior", sensitive_role,
       "behavior", "dropped"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SectionEvidence got = collect_section_evidence({c.note}, c.section, nullptr, rules());
    // An exclusion is looked at first; a note that is in neither list was passed over without a
    // reason.
    const std::string result = !got.excluded.empty()  ? got.excluded[0].reason
                               : !got.evidence.empty() ? "evidence"
                                                       : "dropped";
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(NoteEvidenceTest, ResolvesTheRequestsIdsByPosition) {
  Note sensitive = note("s", "2026-03-04", {"behavior"});
  sensitive.fields.role = "따돌림을 말림";
  Note foreign = note("f", "2026-03-05", {"behavior"});
  foreign.student_id = "S2";
  {
    auto locked = store_->write();
    for (Note n : {note("a", "2026-03-01", {"behavior"}), note("b", "2026-03-02", {"behavior"}),
                   concern("c", "2026-03-03", {"behavior"}), sensitive, foreign}) {
      ASSERT_TRUE(save_note(locked.state(), n, {}));
    }
  }
  // Labels follow the position in the request and leave gaps: a is E1 and c is E3. The second list
  // takes out b, the sensitive expression takes out s, the other student's note f is refused, and
  // an unknown id is skipped.
  const ResolvedEvidence got =
      resolve_evidence_notes(*store_, "S1", "behavior", {"a", "b", "c", "s", "f", "missing"}, {"b"});
  EXPECT_EQ(labels_and_ids(got.evidence), (std::vector<std::string>{"E1:a:행특"}));
  EXPECT_EQ(labels_and_ids(got.concerns), (std::vector<std::string>{"E3:c:행특"}));

  // The ids are not filtered by section, so a behavior note serves autonomy, as E2 because it was
  // asked for second. The concern c is dropped outside behavior.
  const ResolvedEvidence autonomy = resolve_evidence_notes(*store_, "S1", "autonomy", {"c", "a"}, {});
  EXPECT_TRUE(autonomy.concerns.empty());
  EXPECT_EQ(labels_and_ids(autonomy.evidence), (std::vector<std::string>{"E2:a:행특"}));
}

// A keyword without a section belongs to behavior, which is why club does not get 성실. One that
// names a note counts only while that note is in the request: n1 is, n2 is not. Repeated words are
// listed once.
TEST(StudentKeywordsTest, PicksTheSectionsKeywords) {
  storage::Student student;
  student.keywords = {{"성실", std::nullopt, std::nullopt},
                      {"리더십", std::nullopt, std::string("club")},
                      {"토론", std::string("n1"), std::string("behavior")},
                      {"발표", std::string("n2"), std::nullopt},
                      {"성실", std::nullopt, std::string("behavior")}};
  const auto in_request = [](std::string_view id) { return id == "n1"; };
  EXPECT_EQ(student_section_keywords(student, "behavior", in_request),
            (std::vector<std::string>{"성실", "토론"}));
  EXPECT_EQ(student_section_keywords(student, "club", in_request),
            (std::vector<std::string>{"리더십"}));
  // Without a predicate no note counts as requested, so 토론 goes too.
  EXPECT_EQ(student_section_keywords(student, "behavior", nullptr),
            (std::vector<std::string>{"성실"}));
}

TEST(UsableSectionNotesTest, FiltersFlagsAndConcernsOnly) {
  Note plain = note("a", "2026-03-01", {"club"});
  Note reported = plain;
  reported.fields.verified = storage::NoteVerification::kReported;
  Note deleted = plain;
  deleted.meta.deleted_at = "2026-03-02T00:00:00.000Z";
  const std::vector<Note> notes = {plain, reported, concern("c", "2026-03-01", {"club"}), deleted,
                                   note("b", "2026-03-01", {"career"})};
  // Three of the notes share the id a, so the result is checked by its count: five go in and two
  // are left.
  EXPECT_EQ(usable_section_notes(notes, "club").size(), 2u);
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
