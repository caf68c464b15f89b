// A command-test fixture for draft_write with the program's drafting body: the chat entry
// fixture (real dispatcher, store, runtime and providers) with the program's chat bodies, a
// class of students with notes, memos, a class file and the classmates' drafts, subject classes
// of one subject in two school years with drafts, and the requests as they reached a provider:
// the loopback fake server (OpenAI-compatible), the fake tool (Claude Code) or a recording
// one-shot runner that answers from a script.
//
// Records: homeroom H1 "1학년 1반" holds 홍길동 (S1, formerly 홍길순; level growth), 이지우 (S2),
// 김철수 (S3) and 박하늘 (S4, no notes at all). S1 has a career note, a club note, a memo and a
// subject note; the class file MAT1 names S1. 이지우's career draft begins "이지우와 함께" and
// holds "진로 탐색 주간에 직업 강연을 듣고 소감문을 씀."; 김철수 has a career draft too. Subject
// classes SUB26 (2026, S1 and S2; S1 at level strength) and SUB25 (2025, 최서연 S5) teach 과학,
// each with a subject draft of its other student. The teacher is 한지민, the school 미르고등학교.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_entry_fixture.h"
#include "support/fake_ai_server.h"

namespace mireudam::chat::test {

inline constexpr const char* kDraftChat = "01HCHATD100000000000000001";
// The job key of S1's conversation kDraftChat without a class, and with SUB26.
inline constexpr const char* kDraftKey = "student:S1#01HCHATD100000000000000001";
inline constexpr const char* kSubjectKey = "student:S1@SUB26#01HCHATD100000000000000001";
inline constexpr const char* kPeerSentence = "진로 탐색 주간에 직업 강연을 듣고 소감문을 씀.";

// One request as a provider got it, with the kind and stage of its usage-log line.
struct SentDraftRequest {
  std::string kind;
  std::string stage;
  std::string system;
  std::string user;
  std::string request_id;
};

// What the recording runner answers, in order (the last one repeats); an empty text answers
// nothing and waits for the job's stop.
struct RunnerScript {
  std::mutex mu;
  std::deque<std::string> answers;  // answer bodies, sealed in the request's markers
  std::vector<std::pair<std::string, std::string>> received;  // system, prompt
  std::vector<std::string> request_ids;
};

class DraftWriteTest : public ChatEntryTest {
 protected:
  DraftWriteTest();

  // The OpenAI-compatible provider against server_ answers `answers`, one per request.
  void use_server(const std::vector<std::string>& answers);
  // The recording runner answers `answers`, one per request.
  void use_runner(const std::vector<std::string>& answers);

  // draft_write's `input`: S1, career, mode new, kDraftChat, then `more`.
  static nlohmann::json input(const nlohmann::json& more = nlohmann::json::object());
  nlohmann::ordered_json write(const nlohmann::json& more = nlohmann::json::object());

  // Every request sent so far (through the server or the runner), in order.
  std::vector<SentDraftRequest> sent() const;
  std::vector<nlohmann::json> log_lines() const;
  std::vector<std::string> labels(const std::string& key = kDraftKey) const;
  // Each step as "now|done".
  std::vector<std::string> steps(const std::string& key = kDraftKey) const;
  std::optional<storage::Draft> draft_of(const std::string& student, const std::string& section,
                                         std::optional<std::string> class_id = std::nullopt);
  void add_note(storage::Note note);
  void add_draft(const std::string& id, const std::string& student, const std::string& section,
                 const std::string& text, std::optional<std::string> class_id = std::nullopt);

  testing::FakeAiServer server_{testing::ApiPersona::kOpenAi};
  std::shared_ptr<RunnerScript> runner_script_ = std::make_shared<RunnerScript>();
  bool through_server_ = false;
};

// A drafting answer: {"text", "thread", "short", "ask"}.
std::string draft_answer(const std::string& text, const std::string& short_reason = "",
                         const std::string& thread = "줄기",
                         const nlohmann::json& ask = nlohmann::json::array());
// The fake server's answer carrying `body` in the markers of the request it answers.
testing::FakeAnswer server_answer(const std::string& body);
// A text of exactly `bytes` NEIS bytes (Hangul syllables and ASCII letters, ending in "."),
// optionally starting with `lead`.
std::string text_of_bytes(std::size_t bytes, const std::string& lead = "");

}  // namespace mireudam::chat::test
