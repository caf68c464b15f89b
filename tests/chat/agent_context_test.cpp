// The agent's context texts over a real store: a homeroom of five, a subject class, a club, a
// deleted student, notes of both views, drafts, and labelled materials with page heads; the
// run's alias table from the same builders the agent turn uses. Whole texts are compared with
// fixtures under tests/fixtures/chat/.
#include "chat/context/internal/agent_context.h"

#include <gtest/gtest.h>

#include <fstream>

#include "deid/alias_table.h"
#include "domain/mask_context.h"
#include "storage/record_files.h"
#include "storage/records/material_record.h"
#include "support/store_fixture.h"

namespace mireudam::chat::context {
namespace {

using storage::ClassKind;
using storage::Note;

// The conversation id that context_of() asks for. A chat stored with put_chat() under this id
// supplies the messages, memory and profile of the conversation being tested.
constexpr const char* kChat = "01HCHATA000000000000000001";

// Reads in binary mode so the bytes are compared as stored, and drops the newlines at the end of
// the file, so an expected text can't end in one. A missing file reads as an empty string and
// shows up as a failed comparison.
std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/chat/" + name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Builds a material of class H1 without storing it. Its id is derived from the label, so labels in
// one test must differ for the ids to differ.
LabelledMaterial material(std::string label, std::string name, storage::MaterialKind kind,
                          std::uint32_t pages, std::string text, bool ai_read = false) {
  LabelledMaterial out;
  out.label = std::move(label);
  // Reads out.label because the parameter was moved from on the line above.
  out.material.meta = storage::test::meta_of("MAT" + out.label);
  storage::Material& body = out.material;
  body.class_id = "H1";
  body.name = std::move(name);
  body.kind = kind;
  body.pages = pages;
  // When false, the field keeps the record's default and is not written at all.
  if (ai_read) body.ai_read = true;
  out.text = std::move(text);
  return out;
}

// Homeroom H1 ("2학년 3반", no activity names) holds 홍길동 (S1), 김철수 (S2), 이민수 (S3),
// 박민수 (S4) and 최하늘 (S5); the subject class SUB ("수학") lists S3, S1, S2; the club CLUB
// lists S1 and S5; 정지운 (S6) is deleted.
class AgentContextTest : public storage::test::StoreFixture {
 protected:
  // The write lock is held until SetUp returns, so put_class() works on the state passed to it.
  // The other put_ helpers lock the store themselves and are called later, from the tests.
  void SetUp() override {
    store_ = load();
    auto locked = store_->write();
    storage::RecordStoreState& s = locked.state();
    storage::test::put_roster(s, 2, 3,
                              {{"S1", "홍길동", 1},
                               {"S2", "김철수", 2},
                               {"S3", "이민수", 3},
                               {"S4", "박민수", 4},
                               {"S5", "최하늘", 5},
                               {"S6", "정지운", 6, {}, true}});
    put_class(s, "H1", ClassKind::kHomeroom, {"S1", "S2", "S3", "S4", "S5"});
    put_class(s, "SUB", ClassKind::kSubject, {"S3", "S1", "S2"});
    put_class(s, "CLUB", ClassKind::kClub, {"S1", "S5"});
    s.settings.profile.teacher_name = "한선생";
  }

  // Unlike the helpers below, it takes a state the caller has already locked.
  static void put_class(storage::RecordStoreState& s, const char* id, ClassKind kind,
                        std::vector<std::string> members) {
    storage::Class record = storage::test::make_class(id, std::move(members));
    record.kind = kind;
    // Only the homeroom gets a readable name. The others are named after their id, so a text
    // showing "수학" must have taken it from the subject field and not from the name "SUB".
    record.name = kind == ClassKind::kHomeroom ? "2학년 3반" : std::string(id);
    if (kind == ClassKind::kSubject) record.subject = "수학";
    // ASSERT leaves only this helper, not the test that called it; the test is marked as failed.
    ASSERT_TRUE(storage::persist_class_record(s, record));
  }

  void put_note(const std::string& id, const std::string& student, std::string date,
                std::string activity, std::string evidence, std::vector<std::string> tags,
                std::vector<std::string> keys = {}, std::optional<std::string> class_id = {}) {
    Note note = storage::test::make_note(id, student);
    note.date = std::move(date);
    note.activity = std::move(activity);
    note.evidence = std::move(evidence);
    note.tags = std::move(tags);
    note.class_id = std::move(class_id);
    // Without keys the note keeps what make_note() set, which is not the same as storing an empty
    // list.
    if (!keys.empty()) note.fields.section_keys = std::move(keys);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_note_record(locked.state(), note));
  }

  // The class id ties a text to a class; without one, the draft is left out of the subject chat
  // tested below.
  void put_draft(const std::string& id, const std::string& student, const std::string& key,
                 std::string text, std::optional<std::string> class_id = {}) {
    storage::Draft draft = storage::test::make_draft(id, student, key, std::move(class_id));
    draft.current = std::move(text);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_draft_record(locked.state(), draft));
  }

  // A student's chat passes a student id and a room passes a class id with no student. Messages,
  // memory and profile are set as a whole, so whatever a test omits is stored empty.
  void put_chat(const std::string& id, std::optional<std::string> student,
                std::optional<std::string> class_id, std::vector<storage::ChatMessage> messages,
                std::optional<storage::ChatMemory> memory = {}, storage::ChatProfile profile = {}) {
    storage::Conversation chat;
    chat.meta = storage::test::meta_of(id);
    chat.meta.updated_at = "2026-03-09T09:00:00.000Z";
    chat.student_id = std::move(student);
    chat.class_id = std::move(class_id);
    chat.messages = std::move(messages);
    chat.memory = std::move(memory);
    chat.profile = std::move(profile);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), chat));
  }

  // Reads the context afresh from the store, so it must be called after the put_ helpers whose
  // records it should show. On failure it records the error and returns an empty context, so the
  // caller never dereferences a failed result.
  StudentChatContext context_of(const char* student, const storage::Class* requested = nullptr) {
    auto context = student_chat_context(*store_, student, requested, std::string(kChat));
    EXPECT_TRUE(context) << context.error().message;
    return context ? std::move(*context) : StudentChatContext{};
  }

  deid::AliasTable student_table(const char* id) {
    deid::StudentMaskTerms terms =
        domain::build_student_mask_context(*store_, *store_->get_student(id));
    // Copied before the call, because terms is moved into that same call and C++ does not fix the
    // order in which arguments are initialized.
    std::vector<std::string> order = terms.classmate_ids;
    return deid::work_mode_alias_table(std::move(terms), std::move(order));
  }

  // The five students who are not deleted, in number order. The lookups are dereferenced
  // unchecked, so these ids must stay in SetUp's roster.
  std::vector<storage::Student> roster() {
    std::vector<storage::Student> out;
    for (const char* id : {"S1", "S2", "S3", "S4", "S5"}) out.push_back(*store_->get_student(id));
    return out;
  }

  std::unique_ptr<storage::RecordStore> store_;
};

TEST_F(AgentContextTest, AStudentChatWithNothingYetIsTheSevenEmptyBlocks) {
  deid::AliasTable aliases = student_table("S5");
  const std::string text = agent_student_context(*store_, context_of("S5"), roster(), {},
                                                 "학생 B와 비교해 주세요", aliases);
  EXPECT_EQ(text, fixture_text("agent_student_empty.txt"));
  // The teacher typed "학생 B" with a space; it is found in the table without one. The table is
  // passed in and read again after the call, so it must outlive it.
  EXPECT_TRUE(aliases.typed_aliases().contains("학생B"));

  // With writing rules in the conversation's memory, they come before the recent turns.
  storage::ChatMemory memory;
  memory.rules = {"문장 끝은 ~함"};
  // The conversation now exists but has no messages, so the recent turns still read "(처음)" in the
  // check below.
  put_chat(kChat, "S5", std::nullopt, {}, memory);
  const std::string with_rules =
      agent_student_context(*store_, context_of("S5"), roster(), {}, "안녕", aliases);
  // The searched text spans three blocks, so it pins their order and the blank lines between them
  // as well as their words.
  EXPECT_NE(with_rules.find("[작성 기준] (이 대화에서 교사가 정한 것. 지킨다)\n- 문장 끝은 ~함\n\n"
                            "[최근 대화]\n(처음)\n\n[교사의 말]\n안녕"),
            std::string::npos)
      << with_rules;
}

TEST_F(AgentContextTest, AStudentChatShowsMemosScenesTextsAndMaterials) {
  // Stored evidence can hold words that look like an alias ("학생 C") and outer spaces. The expected
  // file fixes how both come out.
  put_note("N1", "S1", "2026-03-05", "모둠 발표", " 학생 C의 질문에 답함 ", {"메모"});
  // A material tag with a blank name stands beside a real one. The next note has a material name
  // that ends in a space, and two section keys instead of one.
  put_note("N2", "S1", "2026-03-06", "과학 실험", "실험 보고서를 씀",
           {"자료:   ", "자료: 발표.pdf"}, {"club"});
  put_note("N3", "S1", "2026-03-07", "학급 회의", "회의를 이끎", {"자료: 활동지.hwp "},
           {"autonomy", "career"});
  put_draft("D1", "S1", "behavior", "성실하게 생활함.");
  storage::ChatProfile profile;
  profile.role = "반장 ";
  profile.career = "데이터 분석";
  // The first message keeps the default role and has its words in text; the AI's message has them
  // in say.
  std::vector<storage::ChatMessage> messages(2);
  messages[0].id = "M1";
  messages[0].text = "길동이 이야기를 해요";
  messages[1].id = "M2";
  messages[1].role = storage::ChatRole::kAi;
  messages[1].say = "좋아요";
  put_chat(kChat, "S1", std::nullopt, messages, std::nullopt, profile);
  // The first material is one long line without page count. The second tests names: a page head
  // with a full name, then 홍길동 in full, then only 길동이. The last line has just 민수, which fits both
  // 이민수 (S3) and 박민수 (S4).
  const std::vector<LabelledMaterial> materials = {
      material("자료1", "보고서", storage::MaterialKind::kPdf, 0, std::string(1234, 'x')),
      material("자료2", "활동 사진", storage::MaterialKind::kImage, 3,
               "[1쪽 · 홍길동]\n홍길동이 발표함\n길동이가 정리함\n민수가 도움", true),
  };
  deid::AliasTable aliases = student_table("S1");
  const std::string text =
      agent_student_context(*store_, context_of("S1"), roster(), materials, "정리해 줘", aliases);
  EXPECT_EQ(text, fixture_text("agent_student_full.txt"));
  EXPECT_EQ(text.find("받아 적은"), std::string::npos);  // the caution is the room's only
}

TEST_F(AgentContextTest, ASubjectChatNamesTheSubjectAndFilesEverySceneUnderIt) {
  // The key "subject:SUB" holds the class id, but the expected line below shows the scene as
  // "subject_detail".
  put_note("N1", "S1", "2026-03-05", "수행평가", "함수 그래프를 설명함", {}, {"subject:SUB"},
           "SUB");
  put_draft("D1", "S1", "subject_detail", "함수를 잘 이해함.", "SUB");
  // A text of another section with no class. It must not appear in the subject chat.
  put_draft("D2", "S1", "behavior", "행동 글");
  const storage::Class subject = *store_->get_class("SUB");
  deid::AliasTable aliases = student_table("S1");
  const std::string text =
      agent_student_context(*store_, context_of("S1", &subject), roster(), {}, "세특", aliases);
  // The heading takes 수학 from the subject field and gives the student by alias.
  EXPECT_TRUE(text.starts_with("[과목] 수학\n[학생] 학생A · 수학 수업\n\n")) << text;
  EXPECT_NE(text.find("- (subject_detail) 수행평가: 함수 그래프를 설명함"), std::string::npos)
      << text;
  // The match stops at the bracket, so what follows it is not checked here.
  EXPECT_NE(text.find("[지금 생기부 글]\n- subject_detail ("), std::string::npos) << text;
  EXPECT_EQ(text.find("행동 글"), std::string::npos);
}

TEST_F(AgentContextTest, MaterialLinesDescribeKindPagesAndLength) {
  struct Case {
    storage::MaterialKind kind;
    std::uint32_t pages;
    std::size_t length;
    const char* line;
  };
  // A page count of 0 drops the page part, while a length of 0 is still written as "0자". Longer
  // lengths are grouped by thousands: 12345678 becomes 12,345,678.
  const Case kCases[] = {
      {storage::MaterialKind::kPdf, 0, 1234, "- 자료1 · 파일 (PDF, 1,234자)"},
      {storage::MaterialKind::kHwpx, 2, 5, "- 자료1 · 파일 (한글, 2쪽, 5자)"},
      {storage::MaterialKind::kSheet, 0, 0, "- 자료1 · 파일 (표, 0자)"},
      {storage::MaterialKind::kOther, 1, 12345678, "- 자료1 · 파일 (파일, 1쪽, 12,345,678자)"},
  };
  for (const Case& c : kCases) {
    // The text is all 'a', one byte per character, so this check can't tell a count of bytes from
    // a count of characters.
    EXPECT_EQ(material_context_line(
                  material("자료1", "파일", c.kind, c.pages, std::string(c.length, 'a'))),
              c.line);
  }
}

// The same evidence is counted for every section, and one piece may count for several: the
// expected counts add up to 12, though there are only three notes and three material lines.
// Behavior's 5 shows that it is not simply the total of 6.
TEST_F(AgentContextTest, EvidenceCountsFollowTheSectionsHints) {
  ContextNotes notes;
  Note club_note = storage::test::make_note("N1", "S1");
  club_note.fields.section_keys = std::vector<std::string>{"club"};
  Note leader_memo = storage::test::make_note("N2", "S1");
  leader_memo.evidence = "부장을 맡음";
  Note role_memo = storage::test::make_note("N3", "S1");
  role_memo.evidence = "1인1역으로 칠판 정리";
  notes.notes = {club_note};
  // Memos go in a list of their own, and neither is given a section key here; only their wording
  // differs.
  notes.memo_notes = {leader_memo, role_memo};
  const std::vector<MaterialLines> lines = {{"M1", "a", {"실험을 함", "실험 보고서"}},
                                            {"M2", "b", {"발표함"}}};
  struct Case {
    const char* key;
    std::size_t count;
  };
  const Case kCases[] = {
      {"club", 3}, {"autonomy", 1}, {"career", 0}, {"subject_detail", 3}, {"behavior", 5}};
  for (const Case& c : kCases)
    EXPECT_EQ(section_evidence_count(notes, lines, c.key), c.count) << c.key;
}

TEST_F(AgentContextTest, ARoomListsEveryStudentWithCountsAndReadySections) {
  // 김철수: a club note, a memo naming a club duty, a material line: behavior 3, club 2.
  put_note("N1", "S2", "2026-03-02", "동아리 시간", "준비함", {}, {"club"});
  put_note("N2", "S2", "2026-03-03", "메모", "부장을 맡음", {"메모"});
  // 홍길동 has a behavior text and evidence enough for it: never listed as ready.
  put_draft("D1", "S1", "behavior",
            "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파");
  put_note("N3", "S1", "2026-03-04", "메모", "청소 담당", {"메모"});
  put_note("N4", "S1", "2026-03-05", "발표", "발표함", {});
  storage::ChatProfile profile;
  profile.club = "과학부";
  // A role of spaces only, next to a club that is really filled in.
  profile.role = "  ";
  // This profile belongs to the student's own chat, which has a different id from the room's
  // conversation stored below.
  put_chat("01HCHATA000000000000000002", "S1", std::nullopt, {}, std::nullopt, profile);
  std::vector<storage::ChatMessage> room_messages(1);
  room_messages[0].id = "R1";
  room_messages[0].role = storage::ChatRole::kAi;
  room_messages[0].say = "반 전체를 볼게요";
  // A room conversation has a class and no student. Its id must match the one in
  // ChatTarget::room() below.
  put_chat(kChat, std::nullopt, "H1", room_messages);

  // "발표함" names nobody, so only the page head ties it to 홍길동. The second page's head has no name,
  // but its lines name 김철수 and 이민수 themselves. The last two string pieces form a single line, and
  // the second material names no student.
  const std::vector<LabelledMaterial> materials = {
      material("자료1", "실험 기록", storage::MaterialKind::kPdf, 2,
               "[1쪽 · 홍길동]\n발표함\n[2쪽]\n김철수가 정리함\n이민수가 실험을 함\n이민수의 실험 "
               "보고서",
               true),
      material("자료2", "공지", storage::MaterialKind::kTxt, 0, "모두 모이세요"),
  };
  const storage::Class homeroom = *store_->get_class("H1");
  // The room's table comes from the whole class, not from one student's point of view as in
  // student_table().
  deid::AliasTable aliases =
      deid::build_alias_table(domain::class_masking_table(*store_, homeroom));
  std::vector<storage::Student> students = roster();
  // Passed to the room text but never stored, so the store and the alias table built above don't
  // know this student.
  storage::Student newcomer = storage::test::make_student("S9", "", 2, 3, 8);
  newcomer.name = "신입생";
  students.push_back(newcomer);
  const std::string text =
      agent_room_context(*store_, storage::ChatTarget::room("H1", kChat), homeroom, students,
                         aliases, materials, "학생 B 어때?");
  EXPECT_EQ(text, fixture_text("agent_room_homeroom.txt"));
  // The question typed only 학생 B, yet the aliases of all five must be reserved after the call. S9
  // is left out because the alias lookup is dereferenced and the table was built without that
  // student.
  for (const char* id : {"S1", "S2", "S3", "S4", "S5"}) {
    EXPECT_TRUE(aliases.reserved_aliases().contains(*aliases.alias_of_student(id))) << id;
  }
}

}  // namespace
}  // namespace mireudam::chat::context
