/*
 * Checks how a chat picks its class, its sections and the drafts it compares a student's text
 * with. The store tests write student, class and draft records as JSON files, load a record store
 * from them once, and then query it through the context functions. The fixture data is shared by
 * those tests, so a new record can change the expected texts of several of them. The section tests
 * need no store: they build a class or note in memory, change one field at a time and compare the
 * label, hints or display text that results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/peer_drafts.h"
#include "domain/draft_workers.h"
#include "support/env_guard.h"
#include "support/store_fixture.h"

namespace mireudam::chat::context {
namespace {

using storage::ClassKind;
using storage::test::file_of;
using storage::test::make_class;
using storage::test::make_draft;
using storage::test::make_student;
using Texts = std::vector<std::string>;

// A homeroom 2-3 of five students; subject classes "국 어" (the chat class), "국어" of the year
// before, "국어Ⅱ" and a deleted "국어"; a club; drafts of each, one saved under a class its
// student is not in.
class ChatContextStoreTest : public storage::test::StoreFixture {
 protected:
  void SetUp() override {
    for (std::uint32_t no = 1; no <= 5; ++no) {
      add_student("S" + std::to_string(no), 2, 3, no);
    }
    // S9 and S10 sit in another grade and class, so their drafts can reach S1 through the shared
    // subject but not through the homeroom. Their ids also sort differently as text ("S10" before
    // "S9") than by number, which the expected order depends on.
    add_student("S9", 1, 2, 9);
    add_student("S10", 1, 2, 10);

    add_class("H", ClassKind::kHomeroom, 2026, std::nullopt, {"S1", "S2", "S3", "S4", "S5"});
    // The blanks around and inside the subject must not stop it from matching "국어" of KO. The
    // roster order S5, S1, S4 is deliberately not the order in which the texts are expected.
    add_class("KS", ClassKind::kSubject, 2026, " 국 어 ", {"S5", "S1", "S4"});
    // S404 has no student file and no draft, so a roster entry without a student must simply add
    // nothing to the peer texts.
    add_class("KO", ClassKind::kSubject, 2025, "국어", {"S10", "S9", "S404"});
    add_class("K2", ClassKind::kSubject, 2026, "국어Ⅱ", {"S3"});
    add_class("KD", ClassKind::kSubject, 2026, "국어", {"S3"}, /*deleted=*/true);
    add_class("C", ClassKind::kClub, 2026, std::nullopt, {"S1", "S2"});

    add_draft("DS1", "S1", "subject_detail", "KS", "내 글");
    add_draft("DS4", "S4", "subject_detail", "KS", " 넷의 국어 글 ");
    // S4 is not on the roster of K2, and this text must stay out of both the classmates' and the
    // peers' results.
    add_draft("DS4X", "S4", "subject_detail", "K2", "넷이 다른 반 id로 저장한 글");
    add_draft("DS5", "S5", "subject_detail", "KS", "다섯의 국어 글");
    add_draft("DS5B", "S5", "behavior", "KS", "다섯의 행동 글");
    add_draft("DS9", "S9", "subject_detail", "KO", "아홉의 작년 국어 글");
    add_draft("DS10", "S10", "subject_detail", "KO", "열의 작년 국어 글");
    add_draft("DS3", "S3", "subject_detail", "K2", "셋의 국어Ⅱ 글");
    add_draft("DS3D", "S3", "subject_detail", "KD", "지운 반의 글");

    add_draft("DB1", "S1", "behavior", std::nullopt, "내 행동 글");
    add_draft("DB2", "S2", "behavior", std::nullopt, " 둘의 행동 글\n");
    // A draft of nothing but blanks: reading it directly gives it back as stored, while the
    // comparison lists leave it out.
    add_draft("DB3", "S3", "behavior", std::nullopt, " \t ");
    add_draft("DB4", "S4", "behavior", "H", "넷의 행동 글");
    // Loading comes after the last write, because the tests read these files through the store it
    // returns.
    store_ = load();
    ASSERT_NE(store_, nullptr);
  }

  void add_student(const std::string& id, std::uint32_t grade, std::uint32_t ban,
                   std::uint32_t no) {
    write_file("students/" + id + ".json",
               file_of(make_student(id,
                                    "2026-" + std::to_string(grade) + "-" + std::to_string(ban) +
                                        "-" + std::to_string(no),
                                    grade, ban, no)));
  }

  void add_class(const std::string& id, ClassKind kind, std::uint32_t year,
                 std::optional<std::string> subject, std::vector<std::string> members,
                 bool deleted = false) {
    auto record = make_class(id, std::move(members));
    record.kind = kind;
    record.school_year = year;
    record.grade = 2;
    record.name = "2-" + id;
    record.subject = std::move(subject);
    // A deleted class keeps its file and is marked by this timestamp, so the store still has a
    // record that lookups must treat as gone.
    if (deleted) record.meta.deleted_at = "2026-04-01T00:00:00.000Z";
    write_file("classes/" + id + ".json", file_of(record));
  }

  void add_draft(const std::string& id, const std::string& student, const std::string& section,
                 std::optional<std::string> class_id, const std::string& text) {
    auto record = make_draft(id, student, section, std::move(class_id));
    record.current = text;
    write_file("drafts/" + id + ".json", file_of(record));
  }

  // Dereferences the lookup without a check, so the id must be one of a class the fixture wrote
  // and did not delete.
  storage::Class chat_class(const std::string& id) const { return *store_->get_class(id); }

  std::unique_ptr<storage::RecordStore> store_;
};

TEST_F(ChatContextStoreTest, ClassStudentContextRefusesAnythingButTheStudentsSubjectClass) {
  // Having no class is a success that holds an empty optional, not an error. That is why the
  // result is tested first and its value after.
  auto none = class_student_context(*store_, "S1", std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  auto subject = class_student_context(*store_, "S1", std::string("KS"));
  ASSERT_TRUE(subject);
  ASSERT_TRUE(subject->has_value());
  EXPECT_EQ((*subject)->meta.id, "KS");

  struct Case {
    std::string class_id;
    std::string message;
  } const kRefusals[] = {
      {"KD", "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."},
      {"NOPE", "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."},
      {"H", "학생 대화의 반은 교과 반이어야 합니다(담임 반 대화에는 반이 없습니다)."},
      {"C", "학생 대화의 반은 교과 반이어야 합니다(담임 반 대화에는 반이 없습니다)."},
      {"K2", "이 학생은 그 교과 반 명단에 없습니다."},
  };
  // S1 is a member of H and C, so those two refusals come from the kind of class and not from the
  // roster. KD lacks S1 too, yet it gets the not-found sentence, so deletion is decided before
  // membership.
  for (const Case& c : kRefusals) {
    SCOPED_TRACE(c.class_id);
    auto refused = class_student_context(*store_, "S1", c.class_id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ai::plain_ai_error(ai::AiErrorCode::kUnknown, c.message));
  }
}

TEST_F(ChatContextStoreTest, LatestDraftTextReadsTheChatsKey) {
  const auto ks = chat_class("KS");
  EXPECT_EQ(draft_lookup_key(&ks, *store_, "S1", "subject_detail"),
            (storage::DraftKey{"S1", "subject_detail", "KS"}));
  EXPECT_EQ(latest_draft_text(&ks, *store_, "S1", "subject_detail"), "내 글");
  // Without a chat class the key is the one the draft commands themselves use for the section, so
  // both sides find the same record.
  EXPECT_EQ(draft_lookup_key(nullptr, *store_, "S1", "behavior"),
            domain::draft_key_for_section(*store_, "S1", "behavior"));
  EXPECT_EQ(latest_draft_text(nullptr, *store_, "S1", "behavior"), "내 행동 글");
  EXPECT_EQ(latest_draft_text(nullptr, *store_, "S1", "career"), "");
  // The stored text comes back untrimmed here; a missing draft, as for "career" above, gives an
  // empty string instead.
  EXPECT_EQ(latest_draft_text(nullptr, *store_, "S3", "behavior"), " \t ");
  EXPECT_EQ(latest_draft_text(&ks, *store_, "S5", "behavior"), "다섯의 행동 글");
}

TEST_F(ChatContextStoreTest, ClassmateDraftTextsFollowTheKeysClass) {
  // A key without a class takes a classmate's draft whatever class it was saved under: DB2 has
  // none, DB4 has H and DS5B has KS. The texts are trimmed, S3's blank one is dropped and S1's own
  // is absent.
  EXPECT_EQ(classmate_draft_texts(*store_, "S1", {"S1", "behavior", std::nullopt}),
            (Texts{"둘의 행동 글", "넷의 행동 글", "다섯의 행동 글"}));
  // With H in the key, only DB4 was saved under that class, so the drafts of S2 and S5 fall away.
  EXPECT_EQ(classmate_draft_texts(*store_, "S1", {"S1", "behavior", "H"}), (Texts{"넷의 행동 글"}));
  EXPECT_EQ(classmate_draft_texts(*store_, "S1", {"S1", "club", std::nullopt}), Texts{});
  EXPECT_EQ(classmate_draft_texts(*store_, "NOBODY", {"NOBODY", "behavior", std::nullopt}),
            Texts{});
  // Without a chat class, peer texts are the classmates'.
  EXPECT_EQ(peer_draft_texts(nullptr, *store_, "S1", {"S1", "behavior", "H"}),
            (Texts{"넷의 행동 글"}));
}

TEST_F(ChatContextStoreTest, PeerDraftTextsSpanEveryClassOfTheSameSubject) {
  const auto ks = chat_class("KS");
  const Texts expected{"넷의 국어 글", "다섯의 국어 글", "아홉의 작년 국어 글",
                       "열의 작년 국어 글"};
  // KS gives S4 and S5, then KO gives S9 and S10, each group by student number. S1's own text,
  // "국어Ⅱ" and the deleted class are left out.
  EXPECT_EQ(peer_draft_texts(&ks, *store_, "S1", {"S1", "subject_detail", "KS"}), expected);
  // The subject drafts are compared whatever the key's own section.
  EXPECT_EQ(peer_draft_texts(&ks, *store_, "S1", {"S1", "behavior", "KS"}), expected);

  // From the class of the year before, the chat class comes first.
  const auto ko = chat_class("KO");
  EXPECT_EQ(peer_draft_texts(&ko, *store_, "S9", {"S9", "subject_detail", "KO"}),
            (Texts{"열의 작년 국어 글", "내 글", "넷의 국어 글", "다섯의 국어 글"}));
}

TEST(ChatSectionsTest, NoteSectionFieldsLabelTheSectionWord) {
  struct Case {
    std::string word;
    std::string label;
  } const kCases[] = {{"club", "동아리"},   {"career", "진로"},    {"autonomy", "자율"},
                      {"behavior", "행동"}, {"behaviour", "행동"}, {"", "행동"}};
  // A word that is not known, even an empty one, is labelled as behavior but stays unchanged in
  // the section list.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(note_section_fields(nullptr, c.word),
              (NoteSectionFields{{c.word}, std::nullopt, c.label}));
  }
  // With a class the section word no longer matters. The blank subject makes the label fall back
  // to the trimmed class name.
  auto subject_class = storage::test::make_class("C1", {});
  subject_class.kind = ClassKind::kSubject;
  subject_class.subject = "  ";
  subject_class.name = " 2-3 국어 ";
  EXPECT_EQ(note_section_fields(&subject_class, "club"),
            (NoteSectionFields{{"subject:C1"}, "C1", "2-3 국어"}));
  subject_class.subject = " 문학 ";
  EXPECT_EQ(class_subject_label(&subject_class), "문학");
  EXPECT_EQ(class_subject_label(nullptr), std::nullopt);
}

TEST(ChatSectionsTest, SectionsAllowedForAChat) {
  const auto subject_class = storage::test::make_class("C1", {});
  for (const char* key : {"behavior", "autonomy", "career", "club"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(section_allowed_for_chat(nullptr, key));
    EXPECT_FALSE(section_allowed_for_chat(&subject_class, key));
  }
  EXPECT_TRUE(section_allowed_for_chat(&subject_class, "subject_detail"));
  EXPECT_FALSE(section_allowed_for_chat(nullptr, "subject_detail"));
  // The spelling that gets a label in the test above is still refused as a section key here.
  EXPECT_FALSE(section_allowed_for_chat(nullptr, "behaviour"));
}

TEST(ChatSectionsTest, EventHintsAndDisplayTextAndToday) {
  const Texts defaults{"3월 학급 임원 선거",
                       "5월 체육대회",
                       "6월 현장체험학습",
                       "7월 학급 회의(축제 준비)",
                       "9월 진로의 날",
                       "10월 축제 학급 부스",
                       "1인 1역",
                       "모둠 수업",
                       "아침 독서",
                       "청소 구역"};
  auto the_class = storage::test::make_class("C1", {});
  EXPECT_EQ(class_event_hints(nullptr), defaults);
  EXPECT_EQ(class_event_hints(&the_class), defaults);
  // Names on the class replace the default hints entirely; the two are not merged.
  the_class.activity_names = {"수학여행", "합창대회"};
  EXPECT_EQ(class_event_hints(&the_class), (Texts{"수학여행", "합창대회"}));

  auto note = storage::test::make_note("N1", "S1");
  // Evidence made of blanks counts as absent, so the trimmed activity is shown until real evidence
  // is set.
  note.evidence = "  \n";
  note.activity = " 청소 당번 ";
  EXPECT_EQ(note_display_text(note), "청소 당번");
  note.evidence = " 먼저 나섬 ";
  EXPECT_EQ(note_display_text(note), "먼저 나섬");

  // The clock stands at 15:30 UTC on 14 March. Seoul is nine hours ahead, so it is already 00:30
  // on the 15th there, and the date must follow the local zone.
  testing::ScopedTimeZone seoul("Asia/Seoul");
  util::FakeClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} +
                        std::chrono::hours{15} + std::chrono::minutes{30});
  EXPECT_EQ(today_text(clock), "2025-03-15");
  testing::ScopedTimeZone utc("UTC");
  EXPECT_EQ(today_text(clock), "2025-03-14");
}

}  // namespace
}  // namespace mireudam::chat::context
