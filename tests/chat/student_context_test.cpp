/*
 * Checks what is gathered about a student before a chat request: the class the chat belongs to,
 * its roster, the conversation, the profile, the notes, the materials and the lines mentioning the
 * student. Each test starts from the same stored school, adds its own records through the put_
 * helpers and reads them back through the functions under test. Some tests call one selection step
 * directly, others the whole student_chat_context(). The last two separate failures that end the
 * call from one that costs only the mentions.
 */
#include "chat/context/internal/student_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/material_files.h"
#include "storage/record_files.h"
#include "storage/records/material_record.h"
#include "support/store_fixture.h"

namespace mireudam::chat::context {
namespace {

using storage::ChatTarget;
using storage::Class;
using storage::ClassKind;
using storage::FileFolder;
using storage::Note;

// No conversation with these ids is stored; they appear only in material folders and chat targets.
constexpr const char* kChat = "01HCHAT0000000000000000001";
constexpr const char* kOtherChat = "01HCHAT0000000000000000002";

// Lets one comparison check which records were selected and in what order.
template <class Record>
std::vector<std::string> ids_of(const std::vector<Record>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.meta.id);
  return ids;
}

// Homeroom H1 holds 홍길동 (S1, formerly 홍길순), 김철수 (S2), 이민수 (S3), 박민수 (S4) and 최하늘
// (S5); the subject class SUB lists S3, S1, S2; the club CLUB lists S1 and S5; 오다른 (S7) is in
// homeroom H2 and 정지운 (S6) is deleted.
class StudentContextTest : public storage::test::StoreFixture {
 protected:
  void SetUp() override {
    store_ = load();
    // The write lock is held until SetUp() ends, which is why put_class() receives the state. The
    // other put_ helpers take the lock themselves, so tests call them outside a block that already
    // holds it.
    auto locked = store_->write();
    storage::RecordStoreState& s = locked.state();
    storage::test::put_roster(s, 2, 3,
                              {{"S1", "홍길동", 1, {"홍길순"}},
                               {"S2", "김철수", 2},
                               {"S3", "이민수", 3},
                               {"S4", "박민수", 4},
                               {"S5", "최하늘", 5},
                               {"S6", "정지운", 6, {}, true},
                               {"S7", "오다른", 7}});
    put_class(s, "H1", ClassKind::kHomeroom, {"S1", "S2", "S3", "S4", "S5"});
    put_class(s, "SUB", ClassKind::kSubject, {"S3", "S1", "S2"});
    put_class(s, "CLUB", ClassKind::kClub, {"S1", "S5"});
    put_class(s, "H2", ClassKind::kHomeroom, {"S7"});
    s.settings.profile.teacher_name = "한선생";
    s.settings.profile.school_name = "미르고등학교";
    // None of the texts below contains this term; the last test looks for it in the list handed to
    // the matcher.
    s.settings.ai.extra_scrub_terms = {"비밀작전"};
  }

  static void put_class(storage::RecordStoreState& s, const char* id, ClassKind kind,
                        std::vector<std::string> members) {
    Class record = storage::test::make_class(id, std::move(members));
    record.kind = kind;
    if (kind == ClassKind::kSubject) record.subject = "수학";
    ASSERT_TRUE(storage::persist_class_record(s, record));
  }

  void put_note(Note note) {
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_note_record(locked.state(), note));
  }

  // A material of `folder` (none: a class folder recorded by `classId` alone) with its text file.
  void put_material(const std::string& id, const std::string& class_id,
                    std::optional<FileFolder> folder, const std::string& created_at,
                    std::optional<std::string> text = std::nullopt) {
    storage::Material record;
    record.meta = storage::test::meta_of(id);
    record.meta.created_at = created_at;
    record.class_id = class_id;
    record.name = "자료 " + id;
    record.folder = std::move(folder);
    {
      auto locked = store_->write();
      ASSERT_TRUE(storage::persist_material_record(locked.state(), record));
    }
    if (text) {
      // An empty data folder makes the path relative, the form handed to write_file().
      write_file(storage::material_text_path({}, id).relative_path().string(), *text);
    }
  }

  void put_chat(const std::string& id, std::optional<std::string> class_id,
                const std::string& updated_at, std::uint64_t rev, storage::ChatProfile profile = {},
                bool deleted = false, const char* student = "S1") {
    storage::Conversation record;
    // `rev` settles which of two conversations with the same update time is the newer.
    record.meta = storage::test::meta_of(id, rev);
    record.meta.updated_at = updated_at;
    // Deletion is a mark on the record, which stays in the store; the selection has to skip it.
    if (deleted) record.meta.deleted_at = updated_at;
    record.student_id = student;
    record.class_id = std::move(class_id);
    record.profile = std::move(profile);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), record));
  }

  // Returns a copy, which a test can keep and point to while the store changes. The class must
  // exist, as the result of the lookup is dereferenced unchecked.
  Class stored_class(const char* id) const { return *store_->get_class(id); }

  // For calls expected to succeed. On an error it records the message and returns an empty
  // context, so the test goes on without reading a result that is not there.
  StudentChatContext context_of(const char* student, const Class* requested = nullptr,
                                std::optional<std::string> chat_id = std::nullopt) {
    auto context = student_chat_context(*store_, student, requested, chat_id);
    EXPECT_TRUE(context) << context.error().message;
    return context ? std::move(*context) : StudentChatContext{};
  }

  std::unique_ptr<storage::RecordStore> store_;
};

Note note(const char* id, const char* date, const char* created_at,
          std::vector<std::string> keys, std::vector<std::string> tags = {}) {
  Note n = storage::test::make_note(id, "S1");
  n.date = date;
  n.meta.created_at = created_at;
  // The outer spaces are there to show that the collected evidence texts are trimmed.
  n.evidence = std::string("  근거 ") + id + " ";
  n.fields.section_keys = std::move(keys);
  n.tags = std::move(tags);
  return n;
}

TEST_F(StudentContextTest, ContextClassAndRoster) {
  {
    // The block ends the lock before the functions under test read the store.
    auto locked = store_->write();
    for (const char* id : {"S8", "S9"}) {
      storage::Student student = storage::test::make_student(id, "", 2, 3, 9);
      student.name = "새학생";
      ASSERT_TRUE(storage::persist_student_record(locked.state(), student));
    }
    put_class(locked.state(), "SUB2", ClassKind::kSubject, {"S8", "S9"});
    put_class(locked.state(), "CLUB2", ClassKind::kClub, {"S8"});
  }
  const Class sub = stored_class("SUB");
  struct Case {
    const char* name;
    const char* student;
    const Class* requested;
    std::optional<std::string> context_class;
  };
  // A requested class wins; otherwise the homeroom comes before the club. A subject class is not
  // chosen unless it is named, because a student can have several.
  const Case kCases[] = {
      {"subject class and club, no homeroom: the club", "S8", nullptr, "CLUB2"},
      {"homeroom and club: the homeroom", "S1", nullptr, "H1"},
      {"subject classes only: none", "S9", nullptr, std::nullopt},
      {"a requested class wins over the homeroom", "S1", &sub, "SUB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto found = context_class_of_student(*store_, c.student, c.requested);
    // Compared as optional ids, so "no class" is an expected value like the others.
    EXPECT_EQ(found ? std::optional(found->meta.id) : std::nullopt, c.context_class);
  }
  std::vector<std::string> roster;
  for (const auto& s : students_of_class(*store_, "S1", &sub)) roster.push_back(s.meta.id);
  // The order is that of the class's member list, not of the ids.
  EXPECT_EQ(roster, (std::vector<std::string>{"S3", "S1", "S2"}));

  const StudentChatContext context = context_of("S1", &sub);
  ASSERT_TRUE(context.context_class);
  EXPECT_EQ(context.context_class->meta.id, "SUB");
  ASSERT_TRUE(context.requested_class);
  EXPECT_EQ(context.requested_class->meta.id, "SUB");
  // The homeroom is picked as the context class, but requested_class stays empty: it records what
  // the caller asked for, not what was chosen.
  EXPECT_FALSE(context_of("S1").requested_class);
}

// Only live conversations of the same target count: C4 is deleted and C5 belongs to the subject
// class, though both are newer than C2. The profile is filled field by field from the newest
// conversation back, skipping blank values, so its three parts can come from three conversations.
TEST_F(StudentContextTest, NewestLiveConversationAndTheProfileOfEarlierChats) {
  put_chat("C1", std::nullopt, "2026-03-01T00:00:00.000Z", 1, {"반장", "밴드", std::nullopt});
  put_chat("C2", std::nullopt, "2026-03-05T00:00:00.000Z", 2, {"  ", "   ", "의사"});
  put_chat("C3", std::nullopt, "2026-03-05T00:00:00.000Z", 1, {"부반장", std::nullopt, std::nullopt});
  put_chat("C4", std::nullopt, "2026-04-01T00:00:00.000Z", 9, {"지운 대화", "x", "x"}, true);
  put_chat("C5", "SUB", "2026-05-01T00:00:00.000Z", 1, {"교과", "교과", "교과"});

  const StudentChatContext homeroom = context_of("S1");
  ASSERT_TRUE(homeroom.conversation);
  EXPECT_EQ(homeroom.conversation->meta.id, "C2");  // equal times: the higher rev
  // role: C3 beside C2 (C2's is blank); club from the older C1; career from C2.
  EXPECT_EQ(homeroom.profile.role, "부반장");
  EXPECT_EQ(homeroom.profile.club, "밴드");
  EXPECT_EQ(homeroom.profile.career, "의사");

  // An id that was asked for wins over the newest conversation.
  EXPECT_EQ(context_of("S1", nullptr, "C1").conversation->meta.id, "C1");
  // Asking for a deleted conversation gives none; there is no falling back to C2, and the context
  // itself still succeeds.
  EXPECT_FALSE(context_of("S1", nullptr, "C4").conversation);
  const Class sub = stored_class("SUB");
  // The subject class has its own conversations, and the profile is taken from those alone.
  const StudentChatContext subject = context_of("S1", &sub);
  EXPECT_EQ(subject.conversation->meta.id, "C5");
  EXPECT_EQ(subject.profile.role, "교과");
}

TEST_F(StudentContextTest, NotesThatMayGoToAnAi) {
  // The two memos share a date and are stored later one first, so their order in the result can
  // come only from the creation time.
  Note memo_late = note("N1", "2026-03-02", "2026-03-02T09:00:00.000Z", {"behavior"}, {"메모"});
  Note memo_early = note("N2", "2026-03-02", "2026-03-02T08:00:00.000Z", {"behavior"}, {"메모"});
  Note memo_excluded = note("N3", "2026-03-01", "2026-03-01T00:00:00.000Z", {"behavior"}, {"메모"});
  memo_excluded.fields.ai_excluded = true;
  Note sensitive = note("N4", "2026-03-03", "2026-03-03T00:00:00.000Z", {"behavior"});
  // No flag is set on this note. The wording of its role is enough to withhold it, under the label
  // 민감 표현.
  sensitive.fields.role = "따돌림을 말리는 역할";
  Note later_date = note("N5", "2026-04-01", "2026-01-01T00:00:00.000Z", {"club"});
  Note health = note("N6", "2026-03-04", "2026-03-04T00:00:00.000Z", {"behavior"});
  health.fields.sensitive = storage::NoteSensitivity::kHealth;
  Note hearsay = note("N7", "2026-03-05", "2026-03-05T00:00:00.000Z", {"career"});
  hearsay.fields.verified = storage::NoteVerification::kReported;
  Note subject_only = note("N8", "2026-03-06", "2026-03-06T00:00:00.000Z", {"subject:SUB"});
  Note subject_and_club =
      note("N9", "2026-03-07", "2026-03-07T00:00:00.000Z", {"subject:SUB", "club"});
  // Created at the same moment as N5, so the id decides between them. Its date lies after that of
  // N9, yet it comes first, which shows that the dates play no part in that list.
  Note same_time = note("N0", "2026-03-08", "2026-01-01T00:00:00.000Z", {"autonomy"});
  for (const Note& n : {memo_late, memo_early, memo_excluded, sensitive, later_date, health,
                        hearsay, subject_only, subject_and_club, same_time}) {
    put_note(n);
  }

  const ContextNotes homeroom = notes_for_context(*store_, "S1", nullptr);
  EXPECT_EQ(ids_of(homeroom.memo_notes), (std::vector<std::string>{"N2", "N1"}));
  // createdAt, then id, whatever the dates; the subject-only note stays out.
  EXPECT_EQ(ids_of(homeroom.notes), (std::vector<std::string>{"N0", "N5", "N9"}));
  // Each withheld note leaves a label with its reason: N3, N4, N6 and N7 in turn. An excluded memo
  // is reported here as well.
  EXPECT_EQ(homeroom.excluded_labels,
            (std::vector<std::string>{"AI 제외", "민감 표현", "민감 정보(건강)", "전해 들음"}));
  // Every non-memo note of the view, withheld or not, in date order; trimmed.
  EXPECT_EQ(homeroom.evidence_texts,
            (std::vector<std::string>{"근거 N4", "근거 N6", "근거 N7", "근거 N9", "근거 N0",
                                      "근거 N5"}));

  const Class sub = stored_class("SUB");
  const ContextNotes subject = notes_for_context(*store_, "S1", &sub);
  // N9 carries a subject key and a club key and therefore appears in both views; N8 appears in
  // this one alone.
  EXPECT_EQ(ids_of(subject.notes), (std::vector<std::string>{"N8", "N9"}));
  // The memos carry only the behavior key, which does not belong to a subject class.
  EXPECT_TRUE(subject.memo_notes.empty());

  Note by_class = note("NA", "2026-03-09", "2026-03-09T00:00:00.000Z", {"behavior"});
  by_class.class_id = "SUB";
  // The class recorded on the note is enough, although its only key is behavior.
  EXPECT_TRUE(note_matches_target(&sub, by_class));
  // A note with neither keys nor a class belongs to the view without a class.
  EXPECT_TRUE(note_matches_target(nullptr, note("NB", "", "", {})));
}

// Materials are ordered by creation time, then by id: M2 before M3, and M0 before M1. The shared
// M1 belongs to every target. Naming the subject class leaves out those of the homeroom and the
// club, and a chat folder is seen only by a target with that chat's id.
TEST_F(StudentContextTest, MaterialsOfATarget) {
  put_material("M1", "", FileFolder::shared(), "2026-03-05T00:00:00.000Z");
  put_material("M2", "H1", std::nullopt, "2026-03-01T00:00:00.000Z");
  put_material("M3", "", FileFolder::of_class("CLUB"), "2026-03-01T00:00:00.000Z");
  put_material("M4", "SUB", std::nullopt, "2026-03-02T00:00:00.000Z");
  put_material("M5", "", FileFolder::of_chat(kChat), "2026-03-03T00:00:00.000Z");
  put_material("M6", "", FileFolder::of_chat(kOtherChat), "2026-03-03T00:00:00.000Z");
  put_material("M7", "H2", std::nullopt, "2026-03-03T00:00:00.000Z");
  put_material("M0", "H1", std::nullopt, "2026-03-05T00:00:00.000Z");

  struct Case {
    const char* name;
    ChatTarget target;
    std::vector<std::string> ids;
  };
  const Case kCases[] = {
      {"class-less student: homeroom and club, never the subject class",
       ChatTarget::student("S1"), {"M2", "M3", "M0", "M1"}},
      {"with the chat id: its folder too", ChatTarget::student("S1", std::nullopt, kChat),
       {"M2", "M3", "M5", "M0", "M1"}},
      {"the subject class named", ChatTarget::student("S1", "SUB"), {"M4", "M1"}},
      {"a room", ChatTarget::room("H2"), {"M7", "M1"}},
      {"a general conversation", ChatTarget::general(kOtherChat), {"M6", "M1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids_of(target_materials(*store_, c.target)), c.ids);
  }
}

// Mentions are searched in a prepared copy of each text, where a name broken over two lines is
// joined again. The page rule, the full name and the unique given name then select the lines.
TEST_F(StudentContextTest, MentionLinesFromTheSearchTexts) {
  put_material("M1", "H1", std::nullopt, "2026-03-01T00:00:00.000Z",
               "홍길\n동은 발표했다\n홍 길\r\n 동 옆\n다른 줄");
  put_material("M2", "H1", std::nullopt, "2026-03-02T00:00:00.000Z",
               "[3쪽 · 홍길동]\n독서 기록\n   \n[4쪽]\n남의 기록\n홍길순의 옛 글");
  put_material("M3", "H1", std::nullopt, "2026-03-03T00:00:00.000Z",
               "이철수가 왔다\n철수가 왔다\n철수, 안녕\n철수야 가자");
  put_material("M4", "H1", std::nullopt, "2026-03-04T00:00:00.000Z");  // no text file

  const StudentChatContext context = context_of("S1");
  ASSERT_EQ(context.materials.size(), 4u);
  // The material keeps its text as stored, line breaks included; only the copy used for searching
  // is joined.
  EXPECT_EQ(context.materials[0].text, "홍길\n동은 발표했다\n홍 길\r\n 동 옆\n다른 줄");
  // A material without a text file has an empty text and does not fail the context.
  EXPECT_EQ(context.materials[3].text, "");
  ASSERT_EQ(context.mentions.size(), 2u);
  EXPECT_EQ(context.mentions[0].material_id, "M1");
  // Joining removes the break and the spaces around it, but not a space elsewhere in the name: "홍
  // 길\r\n 동" becomes "홍 길동". That line is found all the same.
  EXPECT_EQ(context.mentions[0].lines,
            (std::vector<std::string>{"홍길동은 발표했다", "홍 길동 옆"}));
  EXPECT_EQ(context.mentions[1].name, "자료 M2");
  // The line with the former name 홍길순 is not a mention, since lines are selected by the current
  // name.
  EXPECT_EQ(context.mentions[1].lines, (std::vector<std::string>{"독서 기록"}));

  // 철수 is unique in the homeroom, so it counts alone at a word boundary.
  const StudentChatContext chulsoo = context_of("S2");
  ASSERT_EQ(chulsoo.mentions.size(), 1u);
  // 이철수 is another name and 철수야 does not end at a word boundary, so two of the four lines remain.
  EXPECT_EQ(chulsoo.mentions[0].lines, (std::vector<std::string>{"철수가 왔다", "철수, 안녕"}));
  {
    auto locked = store_->write();
    storage::Student park = storage::test::make_student("S8", "", 2, 3, 8);
    park.name = "박철수";
    ASSERT_TRUE(storage::persist_student_record(locked.state(), park));
    // A copy is changed and then stored, so the state is altered through the record functions
    // alone.
    Class h1 = locked->classes.at("H1");
    h1.member_ids.push_back("S8");
    ASSERT_TRUE(storage::persist_class_record(locked.state(), h1));
  }
  // With 박철수 in the homeroom the given name no longer identifies S2, and no text holds the full
  // name 김철수.
  EXPECT_TRUE(context_of("S2").mentions.empty());
}

TEST_F(StudentContextTest, FailuresEndTheCallWithNoPartialContext) {
  put_chat("C1", std::nullopt, "2026-03-01T00:00:00.000Z", 1);
  put_note(note("N1", "2026-03-02", "2026-03-02T00:00:00.000Z", {"behavior"}));
  // A deleted student is refused even with a conversation and a note of its own stored.
  put_chat("C6", std::nullopt, "2026-03-01T00:00:00.000Z", 1, {}, false, "S6");
  Note own = note("N6", "2026-03-02", "2026-03-02T00:00:00.000Z", {"behavior"});
  own.student_id = "S6";
  put_note(own);
  auto deleted = student_chat_context(*store_, "S6", nullptr, std::nullopt);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                                "학생을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."));
  // An id that was never stored is refused as well.
  EXPECT_FALSE(student_chat_context(*store_, "S404", nullptr, std::nullopt));

  put_material("M1", "H1", std::nullopt, "2026-03-01T00:00:00.000Z", "홍길동");
  put_material("M2", "H1", std::nullopt, "2026-03-02T00:00:00.000Z", "홍길동");
  // The selection and the reading are two steps: a delete in between fails the reading.
  std::vector<storage::Material> selection = target_materials(*store_, ChatTarget::student("S1"));
  ASSERT_EQ(selection.size(), 2u);
  {
    auto locked = store_->write();
    storage::Material gone = locked->materials.at("M2");
    gone.meta.deleted_at = "2026-03-03T00:00:00.000Z";
    ASSERT_TRUE(storage::persist_material_record(locked.state(), gone));
  }
  auto read = read_material_texts(*store_, selection);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ai::AiErrorCode::kUnknown);
  EXPECT_EQ(read.error().message, "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");

  // A text path that is a folder cannot be read: the whole context fails.
  put_material("M3", "H1", std::nullopt, "2026-03-03T00:00:00.000Z");
  // M3 was stored without a text file, so its path is free for a folder. M2 is deleted by now and
  // no longer selected, which leaves M3 as the cause of the error.
  std::filesystem::create_directories(storage::material_text_path(data_dir(), "M3"));
  auto unreadable = student_chat_context(*store_, "S1", nullptr, std::nullopt);
  ASSERT_FALSE(unreadable);
  // Only the beginning is compared, and the message is printed in full if it differs.
  EXPECT_TRUE(unreadable.error().message.starts_with("자료 본문을 읽지 못했습니다: "))
      << unreadable.error().message;
  EXPECT_FALSE(unreadable.error().detail);
}

TEST_F(StudentContextTest, AMatcherThatCannotBeBuiltLeavesNoMentionsOnly) {
  put_material("M1", "H1", std::nullopt, "2026-03-01T00:00:00.000Z", "홍길\n동은\u00A0발표");
  put_material("M2", "H1", std::nullopt, "2026-03-02T00:00:00.000Z", "홍길동\u00A0발표");
  put_note(note("N1", "2026-03-02", "2026-03-02T00:00:00.000Z", {"behavior"}));
  put_chat("C1", std::nullopt, "2026-03-01T00:00:00.000Z", 1, {"반장", std::nullopt, std::nullopt});

  std::vector<std::string> terms_seen;
  // The last argument builds the matcher from the list of terms. This one keeps the list for the
  // check below and reports an error. The call still succeeds, with materials, notes, profile and
  // conversation in place and no mentions, not even for M2, where the name is written in one
  // piece.
  auto failing = student_chat_context(
      *store_, "S1", nullptr, std::nullopt, [&](const std::vector<std::string>& terms) {
        terms_seen = terms;
        return Result<std::optional<deid::NameMatcher>, deid::MaskError>(
            fail(deid::MaskError::rule("규칙 오류")));
      });
  ASSERT_TRUE(failing);
  EXPECT_TRUE(failing->mentions.empty());
  EXPECT_EQ(failing->materials.size(), 2u);
  EXPECT_EQ(ids_of(failing->notes), (std::vector<std::string>{"N1"}));
  EXPECT_EQ(failing->profile.role, "반장");
  ASSERT_TRUE(failing->conversation);
  // The one term list: the student's names, every other student's (the deleted one too), the
  // teacher, the extra term and the school.
  for (const char* term : {"홍길동", "홍길순", "정지운", "오다른", "한선생", "비밀작전", "미르고등학교"}) {
    // Checks membership only, as the order of the terms and further entries do not matter here.
    EXPECT_NE(std::find(terms_seen.begin(), terms_seen.end(), term), terms_seen.end()) << term;
  }

  // No matcher at all: the texts are normalised (the no-break space is a space) but not joined.
  auto unjoined = student_chat_context(*store_, "S1", nullptr, std::nullopt,
                                       [](const std::vector<std::string>&) {
                                         return Result<std::optional<deid::NameMatcher>,
                                                       deid::MaskError>(std::nullopt);
                                       });
  ASSERT_TRUE(unjoined);
  ASSERT_EQ(unjoined->mentions.size(), 1u);
  EXPECT_EQ(unjoined->mentions[0].material_id, "M2");
  EXPECT_EQ(unjoined->mentions[0].lines, (std::vector<std::string>{"홍길동 발표"}));
}

}  // namespace
}  // namespace mireudam::chat::context
