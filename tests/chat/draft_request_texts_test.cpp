// The drafting requests' user texts and the reading of their answers: which fact lines a
// homeroom and a subject chat get and in which order, the material budget, the student line, the
// task blocks and the answer-format tail as they are sent, and what an answer reads as.
#include "chat/prompts/internal/draft_request_texts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/store_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using nlohmann::json;

// Builds a note of student S1. The keys decide which section the note belongs to; memos in these
// tests pass an empty list.
storage::Note note(const char* id, std::vector<std::string> keys, const char* activity,
                   const char* evidence, const char* date = "2026-04-02") {
  storage::Note out = storage::test::make_note(id, "S1");
  out.fields.section_keys = std::move(keys);
  out.activity = activity;
  out.evidence = evidence;
  out.date = date;
  return out;
}

// Memos and mentions default to empty, so a test names only the sources it is about. The student
// has a real name, which lets a test see whether it appears in the fact lines.
context::StudentChatContext context_of(std::vector<storage::Note> notes,
                                       std::vector<storage::Note> memos = {},
                                       std::vector<context::MaterialLines> mentions = {}) {
  context::StudentChatContext out;
  out.student = storage::test::make_student("S1", "");
  out.student.name = "홍길동";
  out.notes = std::move(notes);
  out.memo_notes = std::move(memos);
  out.mentions = std::move(mentions);
  return out;
}

TEST(DraftFactLinesTest, EachChatGetsItsOwnLinesInOrder) {
  // The spaces around the first note's texts must be gone in the expected lines.
  const auto notes = {note("N1", {"club"}, " 부원 모집 ", " 포스터를 그림 "),
                      note("N2", {"career"}, "직업 강연", "질문을 두 개 함")};
  // The second memo covers two fallbacks: blank evidence makes the activity the text of the line,
  // and a date without zero padding is not read, which leaves "(학기 중 메모 )" with no day.
  const auto memos = {note("M1", {}, "메모 제목", "강연 뒤 소감을 말함", "2026-03-05"),
                      note("M2", {}, "활동만 있는 메모", " ", "2024-3-5")};
  // The blank second line must give no fact line, not an empty bullet.
  const std::vector<context::MaterialLines> mentions = {
      {"MAT1", "발표 기록", {"홍길동이 발표함", "   "}}};
  const context::StudentChatContext context = context_of(notes, memos, mentions);
  // A homeroom chat lists the section's own notes, then memos, then materials, and last the notes
  // of other sections, marked as use-only-if-needed. A subject chat labels every note as class
  // work whatever its key, adds the memos and leaves the materials out.
  struct Case {
    const char* name;
    const char* section;
    bool subject;
    std::vector<std::string> lines;
  } const kCases[] = {
      {"homeroom",
       "career",
       false,
       {"- (이 영역) 직업 강연: 질문을 두 개 함", "- (학기 중 메모 3/5) 강연 뒤 소감을 말함",
        "- (학기 중 메모 ) 활동만 있는 메모", "- (자료: 발표 기록) 홍길동이 발표함",
        "- (동아리활동에 더 맞는 장면, 꼭 필요할 때만) 부원 모집: 포스터를 그림"}},
      {"homeroom section without notes of its own",
       "autonomy",
       false,
       {"- (학기 중 메모 3/5) 강연 뒤 소감을 말함", "- (학기 중 메모 ) 활동만 있는 메모",
        "- (자료: 발표 기록) 홍길동이 발표함",
        "- (동아리활동에 더 맞는 장면, 꼭 필요할 때만) 부원 모집: 포스터를 그림",
        "- (진로활동에 더 맞는 장면, 꼭 필요할 때만) 직업 강연: 질문을 두 개 함"}},
      {"subject",
       "subject_detail",
       true,
       {"- (이 과목 수업) 부원 모집: 포스터를 그림", "- (이 과목 수업) 직업 강연: 질문을 두 개 함",
        "- (학기 중 메모 3/5) 강연 뒤 소감을 말함", "- (학기 중 메모 ) 활동만 있는 메모"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draft_fact_lines(context, c.section, c.subject, {"홍길동"}), c.lines);
  }
  // A note of the section alone gives no line of another section.
  const auto own = draft_fact_lines(context_of({note("N3", {"career"}, "a", "b")}), "career",
                                    false, {});
  EXPECT_EQ(own, std::vector<std::string>{"- (이 영역) a: b"});
}

TEST(DraftFactLinesTest, MaterialLinesStopAtTheFirstThatPassesTheBudget) {
  // Each fact line "- (자료: 기록) " + 299 characters is 310 characters: fourteen take 4,340,
  // the fifteenth would pass 4,500, and the short line after it is not taken either.
  std::vector<std::string> lines(15, std::string());
  // One syllable is one character but three bytes in UTF-8, so a budget counted in bytes would
  // stop much earlier.
  for (std::string& line : lines) {
    for (int i = 0; i < 299; ++i) line += "가";
  }
  // With its prefix this line has 15 characters, and 4,340 + 15 would still fit in 4,500. Its
  // absence shows that collecting ends at the first line that does not fit instead of skipping it.
  lines.push_back("짧은 줄");
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += "나다 ";
  const std::vector<context::MaterialLines> first = {{"MAT1", "기록", lines}};
  const auto facts = draft_fact_lines(context_of({}, {}, first), "career", false, {});
  // Stops the test here on a wrong count, because the next check reads the first element.
  ASSERT_EQ(facts.size(), 14u);
  EXPECT_EQ(text::count_chars(facts[0]), 310u);

  const std::vector<context::MaterialLines> clipped = {{"MAT2", "긴 기록", {long_line}}};
  const auto one = draft_fact_lines(context_of({}, {}, clipped), "career", false, {});
  ASSERT_EQ(one.size(), 1u);
  const std::string prefix = "- (자료: 긴 기록) ";
  ASSERT_TRUE(one[0].starts_with(prefix + "나다 나다"));
  // The limit applies to the material text alone, so the prefix is cut off before counting.
  EXPECT_LE(text::count_chars(one[0].substr(prefix.size())), kMaterialLineChars);
  // The same material gives nothing in a subject chat, even when there is no other fact to show.
  EXPECT_EQ(draft_fact_lines(context_of({}, {}, clipped), "subject_detail", true, {}),
            std::vector<std::string>{});
}

TEST(DraftUserPromptTest, StudentLineFactsAndEachTaskBlock) {
  // Empty role, club and career drop out together with their labels, and an empty fact list
  // becomes "- 없음" so that the heading never stands over nothing.
  DraftFacts bare{"1학년 1반", "", "", "", {}};
  EXPECT_EQ(draft_user_prompt(bare, DraftTask::none()), "[학생] 학생A · 1학년 1반\n\n[확인된 사실]\n- 없음");
  DraftFacts full{"과학 수업", "반장", "과학부", "의사", {"- (이 영역) a: b", "- (이 영역) c: d"}};
  const std::string head =
      "[학생] 학생A · 과학 수업 · 역할: 반장 · 동아리: 과학부 · 진로 관심: 의사\n\n[확인된 사실]\n"
      "- (이 영역) a: b\n- (이 영역) c: d";
  struct Case {
    const char* name;
    DraftTask task;
    std::string block;
  } const kCases[] = {
      {"none", DraftTask::none(), ""},
      {"again", DraftTask::again("지금 글임."),
       "\n\n[지금 글]\n지금 글임.\n\n[할 일] 지금 글과 구성도 첫 문장도 다르게 새로 쓴다."},
      {"edit", DraftTask::edit("지금 글임.", "더 구체적으로"),
       "\n\n[지금 글]\n지금 글임.\n\n[할 일] 교사의 요청대로 지금 글을 고친다: 더 구체적으로\n요청과 "
       "관계없는 부분은 되도록 그대로 둔다. 요청이 사실을 새로 알려 주면 그 사실을 써도 된다."},
      {"shorter", DraftTask::shorter("지금 글임.", 505),
       "\n\n[지금 글]\n지금 글임.\n\n[할 일] 지금 글을 공백 포함 505자 안팎으로 줄인다. 덜 중요한 "
       "사실을 덜어 내고, 새로 만들지 않는다."},
      {"rephrase", DraftTask::rephrase("지금 글임.", {"첫 문장임.", "둘째 문장임."}),
       "\n\n[지금 글]\n지금 글임.\n\n[할 일] 다음 문장만 같은 뜻의 다른 표현으로 바꾸고 나머지는 "
       "그대로 둔다: 첫 문장임. / 둘째 문장임."},
      {"basis", DraftTask::basis("대화 속 글임.", "이대로"),
       "\n\n[대화 속 글] (교사가 이 글로 쓰라고 가리킨 것. 확인된 사실로 본다)\n대화 속 글임.\n\n[할 "
       "일] 교사의 요청: 이대로\n[대화 속 글]을 이 칸의 새 글로 옮긴다. 내용과 문장은 되도록 그대로 "
       "두고, 칸의 규칙(한 문단, 문체, 길이, 기재 금지 표현)에만 맞춘다. 글 앞뒤의 인사·설명 문장은 "
       "뺀다. 예전 글이나 [확인된 사실]의 다른 내용으로 바꾸지 않고, 없는 사실을 보태지 않는다."},
  };
  // Each task only appends to the same head. Its block brings its own blank line in front, so the
  // "none" task must give exactly the head, with no trailing line breaks.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draft_user_prompt(full, c.task), head + c.block);
  }
}

// The keys named in this text are the ones read_draft_reply looks up (text, thread, short, ask,
// options), so the two must change together.
TEST(DraftUserPromptTest, TheAnswerFormatTail) {
  EXPECT_EQ(kDraftAnswerFormat,
            "\n\nJSON 하나만 출력한다: {\"text\":\"최종 글\",\"thread\":\"이 글의 줄기 한 줄(예: 절차와 "
            "설명으로 합의를 이끄는 학생)\",\"short\":\"사실이 부족해 짧게 썼다면 그 이유 한 줄, 아니면 "
            "빈 문자열\",\"ask\":[{\"text\":\"글을 더 구체적으로 만들 교사 질문 한 줄(35자 이내)\","
            "\"options\":[\"2~8글자 보기\",\"…\"]}]}\ntext는 비우지 않는다. ask는 글에 쓴 장면 가운데 "
            "이유·방법·결과·변화가 비어 있는 곳을 채울 질문 0~2개다. 사실이 모자라 짧게 썼으면 빠진 "
            "사실(다른 장면, 방법, 결과)을 묻는 질문을 1~2개 꼭 넣는다. 보기는 3~4개. 이미 충분하면 빈 "
            "배열로 둔다.");
}

// Builds an answer as it stands before names are restored: the replacement turns the placeholder
// 학생A back into 홍길동. The value must be valid JSON, since parse throws otherwise; wrong shapes are
// tested with well-formed text.
ChatRequestAnswer answer_of(std::string_view value) {
  ChatRequestAnswer answer;
  answer.replacements = {{deid::ReplacementKind::kStudentName, "홍길동", "학생A", 1}};
  answer.value = json::parse(value);
  return answer;
}

TEST(ReadDraftReplyTest, ReadsWhatItCanAndDropsTheRest) {
  using Ask = storage::DraftAsk;
  // A wrong kind reads as empty instead of failing the whole reply. Restoring a name also corrects
  // the particle after it: 학생A는 becomes 홍길동은, because the name ends in a consonant. In the asks
  // case the first loses both options, one a "don't know" and one blank, and is dropped; the third
  // does not move up. The second loses "잘 모르겠어요", keeps the differently worded "모르겠어요", and is cut
  // to five options, so "e" goes.
  struct Case {
    const char* name;
    const char* value;
    DraftReply reply;
  } const kCases[] = {
      {"not an object", R"(["text"])", {}},
      {"empty object", R"({})", {}},
      {"wrong kinds", R"({"text":["a"],"short":{},"thread":null,"ask":"q"})", {}},
      {"names put back, one line, quotes off, a period",
       R"({"text":"“학생A는 발표를\n 잘함”","short":" 학생A의 기록이 적음 ","thread":" 끈기 "})",
       {"홍길동은 발표를 잘함.", "홍길동의 기록이 적음", "끈기", {}}},
      {"only the first two asks are looked at",
       R"({"text":"글.","ask":[{"text":"무엇을?","options":["잘 모르겠어요"," "]},
           {"text":" 언제? ","options":["a","잘 모르겠어요","모르겠어요","b","c","d","e"]},
           {"text":"셋째?","options":["x"]}]})",
       {"글.", "", "", {Ask{"언제?", {"a", "모르겠어요", "b", "c", "d"}}}}},
      {"an ask without text or options",
       R"({"text":"글.","ask":[{"options":["a"]},{"text":"왜?"}]})",
       {"글.", "", "", {}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Not const, because reading the reply can add warnings to the answer.
    ChatRequestAnswer answer = answer_of(c.value);
    const DraftReply reply = read_draft_reply(answer);
    EXPECT_EQ(reply.text, c.reply.text);
    EXPECT_EQ(reply.short_reason, c.reply.short_reason);
    EXPECT_EQ(reply.thread, c.reply.thread);
    EXPECT_EQ(reply.ask, c.reply.ask);
  }
}

TEST(ReadDraftReplyTest, RestoreWarningsJoinTheAnswersOnce) {
  // 학생Q has no replacement, so it stays in the text as written. It occurs in two fields yet must
  // raise a single warning.
  ChatRequestAnswer answer = answer_of(R"({"text":"학생Q와 발표함.","short":"학생Q 때문"})");
  // A warning from an earlier step must survive and keep its place in front of the new one.
  answer.warnings = {{deid::AiWarningCode::kJsonRepaired, "잘라 읽음"}};
  const DraftReply reply = read_draft_reply(answer);
  EXPECT_EQ(reply.text, "학생Q와 발표함.");
  ASSERT_EQ(answer.warnings.size(), 2u);
  EXPECT_EQ(answer.warnings[0].code, deid::AiWarningCode::kJsonRepaired);
  EXPECT_EQ(answer.warnings[1].code, deid::AiWarningCode::kUnknownPlaceholder);
}

// Another student restored by the full name is named in one warning, as the prepared-draft road
// lists them; a given name that comes back as written names nobody.
TEST(ReadDraftReplyTest, OtherStudentsRestoredByTheFullNameRaiseOneWarning) {
  // 학생B occurs in both text and thread, so the single mention in the message also shows that names
  // are gathered across fields without repeats.
  ChatRequestAnswer answer = answer_of(
      R"({"text":"학생A는 학생B와 학생C 축제를 준비함.","thread":"학생B와 함께","short":""})");
  // The kind decides what is reported: a full-name replacement is listed, a given-name one is not.
  // The given name 가을 is also the word for autumn, as in the restored "가을 축제".
  answer.replacements.push_back({deid::ReplacementKind::kStudentName, "윤가을", "학생B", 1});
  answer.replacements.push_back({deid::ReplacementKind::kGivenName, "가을", "학생C", 1});
  const DraftReply reply = read_draft_reply(answer);
  EXPECT_EQ(reply.text, "홍길동은 윤가을과 가을 축제를 준비함.");
  ASSERT_EQ(answer.warnings.size(), 1u);
  EXPECT_EQ(answer.warnings[0].code, deid::AiWarningCode::kOther);
  EXPECT_EQ(answer.warnings[0].message, "다른 학생 이름이 들어 있어요: 윤가을. 맞는지 확인해 주세요.");

  // The student the draft is about is also restored by the full name, but must not be reported as
  // another student.
  ChatRequestAnswer own = answer_of(R"({"text":"학생A는 발표함."})");
  (void)read_draft_reply(own);
  EXPECT_TRUE(own.warnings.empty());
}

}  // namespace
}  // namespace mireudam::chat
