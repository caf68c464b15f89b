// draft_write's refusals and gates through the real dispatcher and the program's drafting body
// (sections a chat may not write, nothing to write from, the scope, a busy conversation, an empty
// answer, a failed save), the notices and the writing level it adds, and the roster leak scan of
// a call that makes all three requests through Claude Code (the fake tool).
#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "chat/chat_entry.h"
#include "chat/chat_jobs.h"
#include "chat/draft_write_fixture.h"
#include "chat/sealed_answers.h"
#include "deid/name_matcher.h"
#include "support/fake_tool_calls.h"
#include "support/fault_injecting_file_system.h"
#include "support/roster_leak_check.h"
#include "support/store_fixture.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;

// Holds exactly three keys, so comparing with it also fails when a refusal carries an extra one,
// such as an action.
json refusal(const char* code, const std::string& message) {
  return {{"code", code}, {"message", message}, {"retryable", false}};
}

class DraftWriteRefusalsTest : public DraftWriteTest {
 protected:
  // Dumping and parsing again gives plain JSON, so a comparison with refusal() does not depend on
  // the order of the keys.
  json refused_with(const json& more) { return json::parse(refused("draft_write", input(more)).dump()); }
};

TEST_F(DraftWriteRefusalsTest, SectionsTheChatMayNotWrite) {
  use_runner({draft_answer("글.")});
  // Shared by the two cases without a class. The case in SUB26 has a message of its own, because a
  // subject class allows only one section.
  const std::string homeroom_tail =
      " (담임 반은 행동특성 및 종합의견·자율·자치활동·진로활동·동아리활동, 교과 반은 과목별 세부능력 및 "
      "특기사항을 씁니다)";
  struct Case {
    json more;
    std::string message;
  } const kCases[] = {
      {{{"classId", "SUB26"}, {"sectionKey", "behavior"}},
       "교과 반에서는 과목별 세부능력 및 특기사항만 씁니다: behavior 칸은 쓸 수 없습니다."},
      {{{"sectionKey", "subject_detail"}}, "작업대에서 쓸 수 없는 칸입니다: subject_detail" + homeroom_tail},
      {{{"sectionKey", "x"}}, "작업대에서 쓸 수 없는 칸입니다: x" + homeroom_tail},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(refused_with(c.more), refusal("UNKNOWN", c.message));
  }
  // Checked once after the loop: sent() covers the whole test, so one request from any case would
  // show here.
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(progress().empty());
}

// S4 has no notes and no draft, which leaves nothing to write from. The refusal must also leave no
// request behind and the conversation free; the later calls in the same chat depend on that.
TEST_F(DraftWriteRefusalsTest, NothingToWriteFromIsRefusedBeforeAnythingHappens) {
  use_runner({draft_answer("학급 회의를 이끎.")});
  const json s4 = {{"studentId", "S4"}, {"sectionKey", "autonomy"}};
  EXPECT_EQ(refused_with(s4),
            refusal("UNKNOWN",
                    "이 학생은 이 칸에 쓸 기록이 하나도 없어 쓰지 않았어요. 기억나는 장면 하나만 알려 "
                    "주시면 그것으로 쓸게요."));
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(jobs().running("student:S4#" + std::string(kDraftChat)));

  json with_basis = s4;
  // A basis of spaces alone counts as no basis.
  with_basis["basis"] = "  ";
  EXPECT_EQ(refused_with(with_basis).at("code"), "UNKNOWN");
  // The spaces around the basis are trimmed before it enters the request, as the expected text
  // below shows.
  with_basis["basis"] = " 학급 회의를 이끎. ";
  with_basis["instruction"] = "이 글로";
  const auto reply = write(with_basis);
  EXPECT_EQ(reply.at("draft").at("current"), "학급 회의를 이끎.");
  const std::string user = sent().back().user;
  // The fact block stays in place with "- 없음", and the basis follows in a block of its own that
  // tells the model to treat it as confirmed.
  EXPECT_NE(user.find("[확인된 사실]\n- 없음\n\n[대화 속 글] (교사가 이 글로 쓰라고 가리킨 것. 확인된 "
                      "사실로 본다)\n학급 회의를 이끎.\n\n[할 일] 교사의 요청: 이 글로\n"),
            std::string::npos)
      << user;
}

TEST_F(DraftWriteRefusalsTest, TheScopeAndABusyConversationRefuse) {
  use_runner({draft_answer("글.")});
  {
    // Occupies the conversation that the default input points to: S1, no class, kDraftChat. The
    // turn lives only until the end of the block, so the next refusal comes from the scope and not
    // from a busy chat.
    auto turn = begin_turn_job(jobs(), storage::ChatTarget::student("S1", std::nullopt, kDraftChat));
    ASSERT_TRUE(turn);
    EXPECT_EQ(refused_with({}), refusal("UNKNOWN", std::string(kChatJobBusy)));
  }
  change_settings([](storage::Settings& s) { s.ai.scope = storage::AiScope::kPolishOnly; });
  EXPECT_EQ(refused_with({}),
            refusal("SCOPE_DENIED",
                    "초안 쓰기는 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 수 있습니다(지금: "
                    "'윤문만')."));
  EXPECT_TRUE(sent().empty());
  // No draft is seeded for S1, so finding none shows that neither refusal saved anything.
  EXPECT_EQ(draft_of("S1", "career"), std::nullopt);
}

TEST_F(DraftWriteRefusalsTest, AnEmptyAnswerAndAFailedSaveSaveNothing) {
  // The first answer is well-formed JSON whose text is only quotation marks and spaces, which
  // counts as empty. The second one is usable, so the failure in the second call comes from the
  // save.
  use_runner({draft_answer(" “ ” "), draft_answer("강연을 들음.")});
  json empty = refused_with({});
  // Spelled out instead of using refusal(), because this error can be retried and names an action.
  EXPECT_EQ(empty, (json{{"code", "PARSE_FAILED"},
                         {"message", "AI 답을 읽지 못했어요. 한 번 더 보내 주세요."},
                         {"retryable", true},
                         {"action", "retry"}}));
  EXPECT_EQ(draft_of("S1", "career"), std::nullopt);

  using Files = platform::FaultInjectingFileSystem;
  // Fails each file creation until clear(), so another attempt within the call would fail too. It
  // is lifted right after the call, before the checks look at the store.
  harness_->files().inject_failure(Files::Operation::kCreate, ENOSPC, Files::kEveryTime);
  const json failed = refused_with({});
  harness_->files().clear();
  EXPECT_EQ(failed.at("code"), "UNKNOWN");
  EXPECT_EQ(failed.at("retryable"), false);
  // Only the beginning is compared; the rest depends on the file and the system error.
  EXPECT_TRUE(failed.at("message").get<std::string>().starts_with("저장하지 못했습니다(drafts/"))
      << failed.dump();
  EXPECT_EQ(draft_of("S1", "career"), std::nullopt);
  // A failed save must still end the job, or the conversation would stay busy for the next call.
  EXPECT_FALSE(jobs().running(kDraftKey));
}

TEST_F(DraftWriteRefusalsTest, WithheldNotesAndTheHomeroomWritingLevel) {
  use_runner({draft_answer("강연 뒤 질문을 두 개 함.")});
  storage::Note withheld = storage::test::make_note("N9", "S1");
  withheld.date = "2026-04-09";
  withheld.fields.section_keys = std::vector<std::string>{"career"};
  withheld.activity = "보건실";
  withheld.evidence = "보내면 안 되는 문장";
  // The note fits the career section and would otherwise be used, so the flag alone keeps it out
  // of the request.
  withheld.fields.ai_excluded = true;
  add_note(withheld);
  // Names no class, so the level has to come from the homeroom, where S1 is at growth, and not
  // from SUB26.
  const auto reply = write();
  EXPECT_EQ(reply.at("warnings"),
            json::array({{{"code", "NOTES_EXCLUDED"},
                          {"message", "관찰 기록 1건은 AI로 보내지 않았습니다(AI 제외 1건)."}}}));
  const SentDraftRequest request = sent().back();
  EXPECT_EQ(request.user.find("보내면 안 되는 문장"), std::string::npos);
  const std::size_t level = request.system.find("\n\n[글 수준] 성장 (교사가 정한 이 학생의 글 수준)\n");
  // The next search starts at this position, so the test stops here with the whole system text if
  // the heading is missing.
  ASSERT_NE(level, std::string::npos) << request.system;
  EXPECT_NE(request.system.find("short에 \"기록이 적어 성장 수준으로 썼어요\"", level),
            std::string::npos);
  EXPECT_EQ(request.system.find("[글 수준] 역량"), std::string::npos);
}

// Every name form of the fixture: full and former names, the given names of the student and the
// classmates, the teacher and the school with its short form.
const std::vector<std::string> kNameForms = {"홍길동", "홍길순", "이지우", "김철수", "박하늘",
                                             "최서연", "길동",   "지우",   "철수",   "하늘",
                                             "한지민", "미르고등학교", "미르고"};

TEST_F(DraftWriteRefusalsTest, NoNameReachesTheToolInAnyOfTheThreeRequests) {
  std::string script = "read-stdin\n";
  // Each answer but the last leads to one more request: the first has 1,600 bytes, over the limit
  // of 1,500, and the second repeats kPeerSentence from 이지우's draft. The third has neither problem
  // and is the text that gets saved.
  const std::vector<std::string> answers = {
      draft_answer(text_of_bytes(1600, "학생A는 ")),
      draft_answer(std::string(kPeerSentence) + " 학생A는 질문을 두 개 함."),
      draft_answer("학생A는 강연 뒤 질문을 두 개 함.")};
  for (std::size_t at = 0; at < answers.size(); ++at) {
    // The script counts calls from 1, the loop from 0.
    script += "on-call " + std::to_string(at + 1) + "\n" +
              testing::claude_out(testing::sealed(testing::kFakeNonce, answers[at])) + "end\n";
  }
  install_claude(script);
  const auto reply = write();
  EXPECT_EQ(reply.at("draft").at("current"), "홍길동은 강연 뒤 질문을 두 개 함.");
  const auto runs = claude_runs();
  // Fewer than three runs would let the scan below pass without having seen each kind of request.
  ASSERT_EQ(runs.size(), 3u);
  for (const json& run : runs) {
    const std::string received = testing::everything_received(run);
    // Shows that the student is present under the label, so the scan does not pass merely because
    // the student was left out.
    EXPECT_NE(testing::call_stdin(run).find("학생A"), std::string::npos);
    EXPECT_EQ(testing::names_in(received, kNameForms), std::vector<std::string>{});
    // A second search with the name matcher of the program, next to the test helper's own search
    // above.
    auto folded = deid::find_unmasked_names(received, kNameForms);
    ASSERT_TRUE(folded);
    EXPECT_EQ(*folded, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace mireudam::chat::test
