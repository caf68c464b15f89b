// draft_write through the real dispatcher, the program's drafting body and the real
// OpenAI-compatible provider against the loopback fake server: one shortening request over the
// NEIS limit, one rewording request for sentences shared with another student's draft, what each
// request carried, the progress of both, what was saved, and a stop during the rewording.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "chat/draft_write_fixture.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The limit warning prints its byte counts without a thousands separator, while the progress steps
// print 1,520; both forms are compared verbatim, so the two must not be unified.
const std::string kOverLimit1520 =
    "「진로활동」 한도 1500바이트를 넘습니다(지금 1520바이트). 「더 짧게」로 줄여 주세요.";
const std::string kOverLimit1600 =
    "「진로활동」 한도 1500바이트를 넘습니다(지금 1600바이트). 「더 짧게」로 줄여 주세요.";

// The user text without the answer format and what follows it.
std::string facts_part(const std::string& user) { return user.substr(0, user.find("\n\nJSON 하나만")); }

// Exact equality against whole entries, with the position left free: a step passes wherever it
// stands in the trail.
bool has(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// JSON equality compares the full object, so a warning carrying any further member would fail
// these tests.
json warning(const char* code, const std::string& message) {
  return {{"code", code}, {"message", message}};
}

class DraftWriteServerTest : public DraftWriteTest {};

// The second answer is still 20 bytes over, which shows that shortening happens once and leaves a
// warning instead of trying again.
TEST_F(DraftWriteServerTest, ATextOverTheLimitIsShortenedOnceAndSavedWithItsWarning) {
  const json ask = json::array({{{"text", "강연에서 무엇을 배웠나요?"}, {"options", {"직업", "태도"}}}});
  const std::string long_text = text_of_bytes(1600);
  // The answers are consumed in order: the first serves the writing request, the second the
  // shortening. Their reason and thread differ so that the checks below can tell which answer each
  // saved value came from.
  use_server({draft_answer(long_text, "까닭", "묻는 학생", ask),
              draft_answer(text_of_bytes(1520), "다른 까닭", "다른 줄기")});
  const auto reply = write();

  EXPECT_EQ(labels(), (std::vector<std::string>{"쓰는 중", "나이스 한도에 맞게 줄이는 중"}));
  const auto requests = sent();
  // Stops the test here when a request is missing, since the lines below index requests[1].
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].kind, "workbench.career.shorter");
  EXPECT_EQ(requests[1].stage, "shorten");
  EXPECT_EQ(requests[1].system, requests[0].system);
  // The follow-up repeats the facts of the first request, without its answer format, then adds the
  // current text and the task. The prefix comparison leaves whatever comes after the task
  // unchecked.
  EXPECT_TRUE(requests[1].user.starts_with(facts_part(requests[0].user) + "\n\n[지금 글]\n" +
                                           long_text +
                                           "\n\n[할 일] 지금 글을 공백 포함 505자 안팎으로 줄인다."))
      << requests[1].user;
  // Each entry joins two texts with a bar, the running wording before it and the finished wording
  // after it; either side may be empty.
  const auto trail = steps();
  EXPECT_TRUE(has(trail, "길이 맞추는 중(1,600/1,500바이트)|"));
  EXPECT_TRUE(has(trail, "|길이 맞춤(1,600→1,520/1,500바이트)"));
  EXPECT_EQ(trail.back(), "|진로활동 저장함(1,520/1,500바이트)");

  EXPECT_EQ(reply.at("warnings"), json::array({warning("OVER_LIMIT", kOverLimit1520)}));
  const auto& version = reply.at("draft").at("versions").back();
  EXPECT_EQ(version.at("text"), text_of_bytes(1520));
  // The version names the request whose text was saved, here the shortening and not the first
  // writing.
  EXPECT_EQ(version.at("aiRequestId"), requests[1].request_id);
  // Thread, reason and questions stay those of the first answer, although the shortening came with
  // its own reason and thread; it contributes its text alone.
  EXPECT_EQ(reply.at("thread"), "묻는 학생");
  EXPECT_EQ(version.at("short"), "까닭");
  EXPECT_EQ(json::parse(reply.at("ask").dump()), ask);
  EXPECT_EQ(log_lines().size(), 4u);
}

// A shortened text that fits clears the warning: 1600 becomes 1450 of 1500 bytes. A blank answer
// is not taken as a text, so the 1600 bytes stay and the warning quotes 1600.
TEST_F(DraftWriteServerTest, WhatTheShorteningAnswersDecidesTheWarnings) {
  struct Case {
    const char* name;
    std::string second;
    std::string saved;
    json warnings;
  } const kCases[] = {
      {"within the limit", draft_answer(text_of_bytes(1450)), text_of_bytes(1450), json::array()},
      {"an empty text", draft_answer(" "), text_of_bytes(1600),
       json::array({warning("OVER_LIMIT", kOverLimit1600)})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so requests are counted relative to what was sent before each
    // case.
    const std::size_t before = sent().size();
    use_server({draft_answer(text_of_bytes(1600)), c.second});
    const auto reply = write();
    EXPECT_EQ(sent().size(), before + 2);
    // Both cases write the same draft, so the current text must be the one this case saved.
    EXPECT_EQ(reply.at("draft").at("current"), c.saved);
    EXPECT_EQ(reply.at("warnings"), c.warnings);
  }
}

TEST_F(DraftWriteServerTest, AFailedShorteningKeepsTheTextWithTwoWarnings) {
  use_server({});
  // A broken connection cannot be written as a draft answer, so the route is scripted directly: a
  // good first answer, then a connection closed during the shortening.
  server_.answer_each(testing::FakeRoute::kGenerate,
                      {server_answer(draft_answer(text_of_bytes(1600))), testing::closed_connection()});
  const auto reply = write();
  // The failed second request does not lose the first answer; the command succeeds and saves the
  // long text.
  EXPECT_EQ(reply.at("draft").at("current"), text_of_bytes(1600));
  const auto& warnings = reply.at("warnings");
  ASSERT_EQ(warnings.size(), 2u) << warnings.dump();
  EXPECT_EQ(warnings[0].at("code"), "OTHER");
  // The cause stands in parentheses inside the message, so the test fixes the text around it and
  // leaves the cause itself free.
  const std::string message = warnings[0].at("message");
  EXPECT_TRUE(message.starts_with("한도에 맞게 줄이지 못했습니다(")) << message;
  EXPECT_TRUE(message.ends_with("). 「더 짧게」로 다시 줄여 주세요.")) << message;
  EXPECT_EQ(warnings[1], warning("OVER_LIMIT", kOverLimit1600));
}

TEST_F(DraftWriteServerTest, SharedSentencesAreRewordedOnceEvenWhenTheNewTextStillFails) {
  const std::string first = "진로 탐색 주간에, 직업 강연을 듣고 소감문을 씀. 질문을 두 개 함.";
  // The replacement fails both checks on purpose: it is built with the shared sentence and has
  // 1600 bytes. Two requests in total prove that neither a second rewording nor a late shortening
  // follows.
  const std::string again = text_of_bytes(1600, std::string(kPeerSentence) + " ");
  use_server({draft_answer(first), draft_answer(again)});
  const auto reply = write();

  EXPECT_EQ(labels(), (std::vector<std::string>{"쓰는 중", "같은 반 글과 겹친 문장을 바꾸는 중"}));
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].kind, "workbench.career.dedupe");
  EXPECT_EQ(requests[1].stage, "revise");
  // The request quotes the sentence as this draft has it, comma included, and asks for the rest to
  // stay unchanged.
  EXPECT_NE(requests[1].user.find("[지금 글]\n" + first +
                                  "\n\n[할 일] 다음 문장만 같은 뜻의 다른 표현으로 바꾸고 나머지는 "
                                  "그대로 둔다: 진로 탐색 주간에, 직업 강연을 듣고 소감문을 씀.\n"),
            std::string::npos)
      << requests[1].user;
  EXPECT_TRUE(has(steps(), "같은 반 글과 겹친 문장 바꾸는 중|같은 반 글과 겹친 문장 바꿈"));
  EXPECT_EQ(reply.at("draft").at("current"), again);
  // The length is measured again on the reworded text, hence 1600. The sentence that is still
  // shared brings no warning of its own.
  EXPECT_EQ(reply.at("warnings"), json::array({warning("OVER_LIMIT", kOverLimit1600)}));
  // The classmates' openers and endings are in the system text, masked with the rest.
  const std::string& system = requests[0].system;
  EXPECT_NE(system.find("\n- 같은 반 다른 학생 글과 닮지 않게, 다음 말로 글이나 문장을 시작하지 "
                        "않는다: "),
            std::string::npos);
  EXPECT_NE(system.find("\n- 다음 말로 글을 끝내지 않는다: "), std::string::npos);
  EXPECT_EQ(system.find("이지우"), std::string::npos);
}

// A classmate's draft that opens with a spaced name gives no surname alone to the words to avoid:
// the openers come from the draft as masked, and a masked opener is left out.
TEST_F(DraftWriteServerTest, TheWordsToAvoidQuoteNoSurnameOfAClassmate) {
  add_draft("D9", "S4", "career", "박 하늘은 진로 탐색 주간에 발표함. 질문을 잘함.");
  use_server({draft_answer("진로 탐색 보고서를 씀.")});
  write();
  const auto requests = sent();
  ASSERT_FALSE(requests.empty());
  const std::string& system = requests[0].system;
  // The search starts past the words 다른 학생 in the rule itself; otherwise the check for 학생 below
  // would match the rule's own wording.
  const std::size_t rule = system.find("문장을 시작하지 않는다: ");
  ASSERT_NE(rule, std::string::npos) << system;
  // If the rule is the last line, find returns npos and the huge count is clamped by substr to the
  // end of the text.
  const std::string openers = system.substr(rule, system.find('\n', rule) - rule);
  // An opener that must be present keeps the absence checks below from passing on an empty list.
  EXPECT_NE(openers.find("질문을"), std::string::npos) << openers;
  // The patterns cover the surname as first, middle and last item of the list; the added newline
  // lets the last two end-of-line patterns match when the rule closes the text.
  for (const char* quoted : {": 박,", ", 박,", ": 박\n", ", 박\n", "학생"}) {
    EXPECT_EQ((openers + "\n").find(quoted), std::string::npos) << quoted << " in " << openers;
  }
}

TEST_F(DraftWriteServerTest, TheRewordingWorksOnTheShortenedText) {
  // The shortening itself brings in the shared sentence, so the comparison has to run after it, on
  // the new text.
  const std::string shortened = std::string(kPeerSentence) + " 질문을 두 개 함.";
  use_server({draft_answer(text_of_bytes(1600)), draft_answer(shortened),
              draft_answer("강연 뒤 질문을 두 개 함.")});
  const auto reply = write();
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].kind, "workbench.career.dedupe");
  EXPECT_NE(requests[2].user.find("[지금 글]\n" + shortened + "\n\n"), std::string::npos);
  EXPECT_EQ(reply.at("draft").at("current"), "강연 뒤 질문을 두 개 함.");
  EXPECT_EQ(reply.at("draft").at("versions").back().at("aiRequestId"), requests[2].request_id);
  EXPECT_EQ(reply.at("warnings"), json::array());
}

TEST_F(DraftWriteServerTest, ASubjectChatComparesWithTheSubjectsOtherClasses) {
  use_server({draft_answer("주기율표의 빈칸을 예측한 과정을 발표함. 변인을 스스로 통제함."),
              draft_answer("빈칸의 원소를 예측해 발표함. 변인을 스스로 통제함.")});
  const auto reply = write({{"classId", "SUB26"}, {"sectionKey", "subject_detail"}});
  // Progress is kept under the key of the chat, so a subject chat is read with its own key.
  EXPECT_EQ(labels(kSubjectKey),
            (std::vector<std::string>{"쓰는 중", "같은 과목 글과 겹친 문장을 바꾸는 중"}));
  EXPECT_TRUE(has(steps(kSubjectKey), "같은 과목 글과 겹친 문장 바꾸는 중|같은 과목 글과 겹친 문장 바꿈"));
  EXPECT_EQ(reply.at("draft").at("classId"), "SUB26");
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, "workbench.subject_detail.new");
  // The subject class's own level, not the homeroom's.
  EXPECT_NE(requests[0].system.find("[글 수준] 역량"), std::string::npos);
  EXPECT_NE(requests[0].user.find("[학생] 학생A · 과학 수업\n"), std::string::npos);
  EXPECT_NE(requests[0].user.find("- (이 과목 수업) 실험 보고서: 변인 통제를 스스로 설계함"),
            std::string::npos);
  EXPECT_EQ(requests[0].user.find("(자료: "), std::string::npos);
}

TEST_F(DraftWriteServerTest, AStopDuringTheRewordingSavesNothing) {
  use_server({});
  // The first answer arrives at once and triggers the rewording; the second is held for 10 seconds
  // so that the stop lands while that request is open.
  server_.answer_each(
      testing::FakeRoute::kGenerate,
      {server_answer(draft_answer(kPeerSentence)),
       server_answer(draft_answer("바꾼 글.")).held_for(10s)});
  auto pending = start("draft_write", input());
  // Waits at most 500 times 10 ms, about 5 seconds, for the second request to arrive. That is
  // shorter than the 10 second hold, so the answer cannot overtake the stop.
  for (int i = 0; i < 500 && server_.request_count() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server_.request_count(), 2u);
  ok("chat_cancel", {{"targetKey", kDraftKey}});
  // Waiting for the reply first makes the checks below see the state after the command has ended.
  const dispatch::CommandReply reply = pending.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(json::parse(reply.json()).at("code"), "CANCELLED");
  // The first answer was already a complete text, yet a stopped command saves no part of its work.
  EXPECT_EQ(draft_of("S1", "career"), std::nullopt);
  EXPECT_EQ(log_lines().back().at("status"), "cancelled");
  EXPECT_FALSE(jobs().running(kDraftKey));
}

}  // namespace
}  // namespace mireudam::chat::test
