// The interviewer's user text: the ten blocks of a homeroom and of a subject chat from a context
// built in the test over a small store (drafts and materials on disk), the teacher's message with
// its attached files, and the material excerpt within its budget.
#include "chat/context/internal/interviewer_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/context/internal/chat_sections.h"
#include "storage/record_files.h"
#include "storage/records/material_record.h"
#include "support/store_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat::context {
namespace {

using storage::ChatMessage;
using storage::ChatRole;
using storage::Note;
using storage::test::file_of;

const std::vector<std::string> kNoTerms;

// Builds a note of S1; the default date matters little outside the memo test, which is where dates
// are printed.
Note note(const std::string& id, std::vector<std::string> keys, std::string activity,
          std::string evidence, std::string date = "2026-03-02") {
  Note record = storage::test::make_note(id, "S1");
  record.date = std::move(date);
  record.activity = std::move(activity);
  record.evidence = std::move(evidence);
  record.fields.section_keys = std::move(keys);
  return record;
}

// Every message gets the same id and no text, as these tests look at the role and the section.
ChatMessage message(ChatRole role, std::optional<std::string> section_key = std::nullopt) {
  ChatMessage out;
  out.id = "M";
  out.role = role;
  out.section_key = std::move(section_key);
  return out;
}

// S1 (number 7) of homeroom H "1학년 2반" has behavior and club drafts and a blank career one; S2
// has none. Materials: M1 and M2 ready, M3 waiting for AI reading, M4 deleted.
class InterviewerContextTest : public storage::test::StoreFixture {
 protected:
  // Students, classes and drafts are written as files before load() reads them. Materials are
  // added afterwards through the loaded store, because persist_material_record needs its locked
  // state.
  void SetUp() override {
    for (const char* id : {"S1", "S2"}) {
      write_file(std::string("students/") + id + ".json",
                 file_of(storage::test::make_student(id, "", 1, 2, 7)));
    }
    storage::Class homeroom = storage::test::make_class("H", {"S1", "S2"});
    homeroom.name = "1학년 2반";
    write_file("classes/H.json", file_of(homeroom));
    // A club draft is kept per class: under the homeroom for a student without a club.
    for (const auto& [id, section, class_id, text] :
         {std::tuple{"D1", "behavior", "", "행동 글"}, std::tuple{"D2", "club", "H", "동아리 글"},
          std::tuple{"D3", "career", "", "  \n"}}) {
      // An empty class id in the table stands for a draft without a class and must become nullopt,
      // not an empty string.
      storage::Draft draft = storage::test::make_draft(
          id, "S1", section,
          *class_id == '\0' ? std::nullopt : std::optional<std::string>(class_id));
      // D3 holds nothing but white space, and the tests below expect it not to count as an
      // existing draft.
      draft.current = text;
      write_file(std::string("drafts/") + id + ".json", file_of(draft));
    }
    store_ = load();
    ASSERT_NE(store_, nullptr);
    // The write access lasts until SetUp returns, so it is released before a test body reads the
    // store.
    auto locked = store_->write();
    for (const auto& [id, name, status, deleted] :
         {std::tuple{"M1", "발표 기록", storage::MaterialStatus::kOk, false},
          std::tuple{"M2", "모둠 사진", storage::MaterialStatus::kOk, false},
          std::tuple{"M3", "스캔 원고", storage::MaterialStatus::kNeedsAi, false},
          std::tuple{"M4", "지운 자료", storage::MaterialStatus::kOk, true}}) {
      storage::Material record;
      record.meta = storage::test::meta_of(id);
      if (deleted) record.meta.deleted_at = "2026-03-01T00:00:00.000Z";
      storage::Material& body = record;
      body.class_id = "H";
      body.name = name;
      body.status = status;
      ASSERT_TRUE(storage::persist_material_record(locked.state(), record));
    }
  }

  // Copies the student and homeroom H out of the store. The student must exist, since the result
  // is dereferenced unchecked; requested_class stays null, which is the homeroom case.
  StudentChatContext context_of(const std::string& student) const {
    StudentChatContext context;
    context.student = *store_->get_student(student);
    context.context_class = *store_->get_class("H");
    return context;
  }

  std::unique_ptr<storage::RecordStore> store_;
};

TEST_F(InterviewerContextTest, AStudentWithNothingYetGivesTheEmptyBlocks) {
  // Comparing the full text fixes the order of the blocks, the blank lines between them and the
  // wording used for nothing: 없음, zero counts and (처음).
  const std::string block =
      homeroom_turn_block(homeroom_turn_context(*store_, context_of("S2"), "안녕하세요", kNoTerms));
  EXPECT_EQ(
      block,
      "[학생] 학생A · 1학년 2반 7번\n\n"
      "[반 행사·활동] " +
          [] {
            // The expected hints are joined from class_event_hints itself, so a change to that
            // list does not break this test, while a change of separator does.
            std::string hints;
            for (const std::string& hint : class_event_hints(nullptr)) {
              hints += (hints.empty() ? "" : ", ") + hint;
            }
            return hints;
          }() +
          "\n\n"
          "[학기 중 메모]\n- 없음\n\n"
          "[지금까지 끌어낸 장면]\n- 없음\n\n"
          "[반 자료에서 학생A가 나오는 줄] (교사가 넣은 자료. 여기 있는 사실은 다시 묻지 "
          "말고, 이를 실마리로 장면을 넓힌다)\n- 없음\n\n"
          "[영역별 장면 수] behavior 0, autonomy 0, career 0, club 0\n\n"
          "[이미 있는 초안] 없음\n\n"
          "[최근 대화]\n(처음)\n\n"
          "[연속 '잘 모르겠어요'] 0번\n\n"
          "[교사의 이번 말]\n안녕하세요");
}

TEST_F(InterviewerContextTest, MemosScenesCountsAndDrafts) {
  StudentChatContext context = context_of("S1");
  // The values are role, club and career interest; the missing club leaves out its part, with no
  // empty label or doubled separator.
  context.profile = {std::string("반장"), std::nullopt, std::string("교사")};
  // Three memo shapes: a ten-character date shortens to 3/14, the shorter 2025-3-14 yields no date
  // and leaves two spaces after the dash, and a memo with blank evidence falls back to its trimmed
  // activity.
  context.memo_notes = {note("A", {}, "메모 하나", "3월 발표", "2025-03-14"),
                        note("B", {}, "메모 둘", "날짜가 짧음", "2025-3-14"),
                        note("C", {}, " 근거 없는 활동 ", " ", "2025-04-01")};
  // N2 carries two sections but is filed once, under behavior, although career comes first in its
  // list. That gives behavior 2 (N1 and N2), career 0 and club 1. N4 is listed as a scene but has
  // no place in the homeroom counts.
  context.notes = {note("N1", {"behavior"}, " 청소 ", " 먼저 나섬 "),
                   note("N2", {"career", "behavior"}, "상담", "꿈을 말함"),
                   note("N3", {"club"}, "동아리", "악기를 맡음"),
                   note("N4", {"subject_detail"}, "실험", "보고서를 씀")};
  context.conversation.emplace();
  context.conversation->idk = 2;
  // Two draft messages with a teacher message between them: the later one decides the latest
  // draft, so club is expected and not behavior.
  context.conversation->messages = {message(ChatRole::kDraft, "behavior"), message(ChatRole::kMe),
                                    message(ChatRole::kDraft, "club")};
  const HomeroomTurnInputs inputs = homeroom_turn_context(*store_, context, "말", kNoTerms);
  const std::string block = homeroom_turn_block(inputs);

  EXPECT_NE(block.find("[학생] 학생A · 1학년 2반 7번 · 역할: 반장 · 진로 관심: 교사\n\n"),
            std::string::npos);
  EXPECT_NE(block.find("[학기 중 메모]\n- 3/14 3월 발표\n-  날짜가 짧음\n- 4/1 근거 없는 활동\n\n"),
            std::string::npos);
  EXPECT_NE(block.find("[지금까지 끌어낸 장면]\n- (behavior) 청소: 먼저 나섬\n"
                       "- (behavior) 상담: 꿈을 말함\n- (club) 동아리: 악기를 맡음\n"
                       "- (subject_detail) 실험: 보고서를 씀\n\n"),
            std::string::npos);
  EXPECT_NE(block.find("[영역별 장면 수] behavior 2, autonomy 0, career 0, club 1\n\n"),
            std::string::npos);
  // Career is absent because D3 is blank; club is found although its draft is stored under class
  // H.
  EXPECT_NE(block.find("[이미 있는 초안] behavior, club / [가장 최근 초안] club\n\n"),
            std::string::npos);
  EXPECT_NE(block.find("[연속 '잘 모르겠어요'] 2번\n\n"), std::string::npos);

  // Only the last draft message counts: one without a section adds nothing.
  context.conversation->messages.push_back(message(ChatRole::kDraft));
  // There is no falling back to the earlier club message: the whole part about the latest draft
  // disappears, while the list of drafts stays.
  EXPECT_NE(homeroom_turn_block(homeroom_turn_context(*store_, context, "말", kNoTerms))
                .find("[이미 있는 초안] behavior, club\n\n"),
            std::string::npos);
}

TEST_F(InterviewerContextTest, SubjectBlocksUseTheTrimmedClassName) {
  storage::Class subject = storage::test::make_class("C1", {"S1"});
  subject.kind = storage::ClassKind::kSubject;
  subject.name = " 과학 A반 ";
  // A blank subject makes the label fall back to the class name, trimmed from both sides: 과학 A반.
  subject.subject = "  ";
  StudentChatContext context = context_of("S1");
  // In a subject chat the scene is tied to one class by the key subject:C1, and it is printed
  // without a section in front.
  context.notes = {note("N1", {"subject:C1"}, "실험", " 가설을 세움 ")};
  // The label has to be taken before the next line moves the class away; afterwards its name would
  // no longer be reliable.
  const std::string label = class_subject_label(&subject).value();
  context.requested_class = std::make_unique<const storage::Class>(std::move(subject));
  const std::string block =
      subject_turn_block(subject_turn_context(*store_, context, label, "말", kNoTerms));
  // The text is compared up to the material block. Unlike in a homeroom, the first block names the
  // subject, and the student's line shows the class in place of a number.
  EXPECT_EQ(block.substr(0, block.find("[반 자료")),
            "[과목] 과학 A반\n\n[학생] 학생A · 과학 A반 수업\n\n[학기 중 메모]\n- 없음\n\n"
            "[지금까지 끌어낸 장면]\n- 실험: 가설을 세움\n\n");
  // S1 has behavior and club drafts, yet the subject chat reports none, as they do not belong to
  // this class.
  EXPECT_NE(
      block.find("[장면 수] subject_detail 1\n\n[이미 있는 초안] 없음\n\n[최근 대화]\n(처음)"),
      std::string::npos);
}

// Files are numbered in the order of the given ids after the unusable ones are dropped: from M4,
// NOPE, M2, M1 remain M2 as 자료1 and M1 as 자료2. M3 still waits for reading and is not named either.
TEST_F(InterviewerContextTest, TeacherMessageWithAttachedFiles) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string message;
    std::optional<Ids> ids;
    std::string expected;
  } const kCases[] = {
      {"an empty message with a waiting file", "  ", Ids{"M1", "M3"},
       "교사가 파일을 붙였다.\n[이 메시지에 붙인 파일] 자료1 「발표 기록」 — 먼저 이 파일을 읽어 "
       "보세요."},
      {"unknown and deleted ids leave no gap", " 봐 주세요 ", Ids{"M4", "NOPE", "M2", "M1"},
       "봐 주세요\n[이 메시지에 붙인 파일] 자료1 「모둠 사진」, 자료2 「발표 기록」 — 먼저 이 "
       "파일을 "
       "읽어 보세요."},
      {"no files", " 발표했어요 ", std::nullopt, "발표했어요"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto text = teacher_message_text(*store_, c.message, c.ids);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.expected);
  }
  // A blank message is replaced by a stock sentence when a usable file comes with it. M3 is not
  // usable, so it is refused exactly like a blank message without files.
  for (const std::optional<Ids>& ids : {std::optional<Ids>{Ids{"M3"}}, std::optional<Ids>{}}) {
    auto refused = teacher_message_text(*store_, " \n", ids);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                 "보낼 말이 없습니다. 보기를 고르거나 말을 적어 주세요."));
  }
}

// `count` words of three syllables, one space between them.
std::string words(int count) {
  // The result has 4 × count − 1 characters: three for each word and one for each space between
  // words.
  std::string out;
  for (int i = 0; i < count; ++i) out += i == 0 ? "가나다" : " 가나다";
  return out;
}

// A budget of 2500 minus the 2423 characters of the first block leaves 77 for the second one,
// whose full length is 141, so the cut falls inside it.
TEST(InterviewerExcerptTest, TheBlockCrossingTheBudgetIsShortenedAndEndsTheExcerpt) {
  const std::vector<std::string> names = {"박준", "이지우"};
  // The name sits near the end of the line, behind 30 filler words, so a correct cut leaves it out
  // entirely instead of splitting it.
  const std::string second_line = "앞말 " + words(30) + " 박준이 발표함";
  std::vector<MaterialLines> mentions = {
      {"M0", "빈 자료", {std::string(400, 'a')}},  // one word: no place to cut, nothing goes out
      {"M1", "첫 자료", std::vector<std::string>(8, words(120))},
      {"M2", "둘째 자료", {second_line, "끝"}},
      {"M3", "셋째 자료", {"박준이 또 나옴"}},
  };
  const std::string excerpt = class_material_excerpt(mentions, 2500, names);
  // Each line is cut to 300 characters at a space: 75 words less the last space, 299.
  std::string first = "(첫 자료)\n";
  for (int i = 0; i < 8; ++i) first += "- " + words(75) + "\n";
  // Checks the arithmetic of the test itself, in characters and not bytes: a 7-character heading
  // plus 8 lines of 302 (dash, space, 299 characters, newline) is 2423.
  ASSERT_EQ(text::count_chars(first), 2423u);
  ASSERT_EQ(excerpt.substr(0, first.size()), first);
  const std::string rest = excerpt.substr(first.size());
  EXPECT_TRUE(rest.starts_with("(둘째 자료)\n- 앞말 가나다")) << rest;
  // 77 is what remains of the budget; an upper bound is enough, because backing up to a space may
  // leave some of it unused.
  EXPECT_LE(text::count_chars(rest), 77u);
  // The cut falls at a space before the name, and nothing follows the crossing block.
  EXPECT_EQ(rest.find("박"), std::string::npos) << rest;
  // M3 would be short, but it is not used to fill the remaining room: the excerpt ends with the
  // first block that does not fit.
  EXPECT_EQ(excerpt.find("셋째"), std::string::npos);

  // Within the budget every block is whole.
  mentions.erase(mentions.begin() + 1);
  // With the long block removed, the same budget holds both remaining blocks. M0 is still in the
  // list and still yields neither a heading nor a line.
  EXPECT_EQ(class_material_excerpt(mentions, 2500, names),
            "(둘째 자료)\n- " + second_line + "\n- 끝\n(셋째 자료)\n- 박준이 또 나옴\n");
}

}  // namespace
}  // namespace mireudam::chat::context
