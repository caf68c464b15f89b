// The chat send step over a scripted one-shot runner inside the real AI runtime: the progress
// steps and their order, the usage-log lines, the run options, the re-ask, the model fallback,
// the refusals that send and log nothing, and the side effects that must never fail a request.
#include "chat/send/internal/chat_send.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/log_capture.h"
#include "chat/internal/chat_progress.h"
#include "chat_request_for.h"
#include "domain/settings_workers.h"
#include "providers/ai_runtime.h"
#include "providers/envelope.h"
#include "sealed_answers.h"
#include "support/recording_event_sink.h"
#include "support/roster_leak_check.h"
#include "support/store_fixture.h"
#include "text/utf8.h"
#include "util/sha256.h"

namespace mireudam::chat {
namespace {

using ai::AiError;
using ai::AiErrorCode;
using deid::AiWarningCode;
using nlohmann::json;
using storage::ProviderId;
using testing::sealed;

// Recorded steps are compared with this text, so it has to stay equal to the `now` value inside
// kReaskStep below.
constexpr std::string_view kReaskNow = "답을 해석하지 못해 한 번 더 묻는 중";
// The re-ask step as written for the job key "k".
constexpr std::string_view kReaskStep =
    R"({"targetKey":"k","step":{"now":"답을 해석하지 못해 한 번 더 묻는 중","done":"답을 다시 받음"}})";

// One answer of the scripted runner. "@NONCE@" in the text becomes the request's nonce.
struct Scripted {
  // A default Scripted{} is therefore a successful answer: correctly sealed, holding a readable
  // object, and naming no model.
  std::string text = sealed("@NONCE@", R"({"say":"좋아요"})");
  // The model the run reports. When it is empty, the completed log line names the model asked for,
  // or has no model at all if none was asked for.
  std::optional<std::string> model;
  // When set, the run returns it and the text and model above are ignored.
  std::optional<AiError> error;
  std::function<void()> before_answer;  // runs inside the provider call
};

// The text keeps its readable default, but the run returns the error before it looks at the text.
Scripted fails_with(AiError error) {
  Scripted s;
  s.error = std::move(error);
  return s;
}

// What the fixture and the providers built by its factories share by reference. The mutex covers
// the queue and the two records while a run is going on; tests read the records without it, but
// only after `send` has returned.
struct RunScript {
  std::mutex mu;
  // An empty queue is allowed too: the run then answers with a default Scripted.
  std::deque<Scripted> answers;  // the last one repeats
  // Pushed together with `options`, so the same index in both belongs to the same run. Nothing
  // clears them between scripts, which is why tests that send several times compare with a count
  // taken before.
  std::vector<ai::RunRequest> requests;
  std::vector<ai::RunOptions> options;
};

// One class stands in for whichever provider id the factory asks for. It is both the Provider and
// its SyncRun, so `as_sync` can hand out the object itself.
class ScriptedProvider final : public ai::Provider, public ai::SyncRun {
 public:
  ScriptedProvider(ProviderId id, RunScript& script) : id_(id), script_(script) {}
  ProviderId id() const override { return id_; }
  ai::ProviderMode mode() const override {
    return id_ == ProviderId::kClipboard ? ai::ProviderMode::kRoundtrip : ai::ProviderMode::kSync;
  }
  ai::ProviderStatus status(bool) const override { return {}; }
  // The clipboard gets a null pointer here and from `as_roundtrip` as well, so nothing can be run
  // through it and a request for it has to be refused by the send step.
  const ai::SyncRun* as_sync() const override {
    return id_ == ProviderId::kClipboard ? nullptr : this;
  }
  const ai::Roundtrip* as_roundtrip() const override { return nullptr; }
  // Records what reached the provider, takes the next scripted answer, then runs the hook, then
  // returns the error or the text. With answers {A, B} the first run gets A and the second and
  // later ones get B. The stop token is ignored on purpose of the script: a stop requested during
  // a run does not keep its answer from being returned.
  Result<ai::RunOutput, AiError> run(const ai::RunRequest& request, const ai::RunOptions& options,
                                     std::stop_token) const override {
    // Copied out of the queue, so the placeholder can be replaced below without changing a
    // scripted answer that is used again with another nonce.
    Scripted answer;
    {
      std::lock_guard lock(script_.mu);
      script_.requests.push_back(request);
      script_.options.push_back(options);
      if (!script_.answers.empty()) {
        answer = script_.answers.front();
        // Popping only while another answer is left is what makes the last one repeat.
        if (script_.answers.size() > 1) script_.answers.pop_front();
      }
    }
    // Called after the lock is released, so a hook may take time or use the script itself without
    // a deadlock. The request is already recorded by then.
    if (answer.before_answer) answer.before_answer();
    if (answer.error) return fail(*answer.error);
    // Replaces each occurrence, as a text may hold the nonce in more than one marker; 7 is the
    // length of "@NONCE@". The search starts over from the front each time and ends because a
    // nonce does not contain the placeholder.
    for (std::size_t at = answer.text.find("@NONCE@"); at != std::string::npos;
         at = answer.text.find("@NONCE@")) {
      answer.text.replace(at, 7, request.nonce);
    }
    return ai::RunOutput{answer.text, answer.model, 0};
  }

 private:
  ProviderId id_;
  // A reference, so that `run`, which is const, can still record into the script. The script has
  // to be alive whenever a run takes place.
  RunScript& script_;
};

// Makes a factory for one manifest section type. The section's content is ignored; only the id in
// the context decides how the built provider behaves. The lambda holds the script by reference.
template <class Section>
std::function<std::unique_ptr<ai::Provider>(const Section&, const ai::ProviderContext&)>
scripted(RunScript& script) {
  return [&script](const Section&, const ai::ProviderContext& context) {
    return std::make_unique<ScriptedProvider>(context.id, script);
  };
}

// Runs the send step with the real runtime, record store, masking and usage log, and replaces only
// the providers. The tests can therefore check both what a provider was given and what was logged
// and reported around it.
class ChatSendTest : public storage::test::StoreFixture {
 protected:
  void SetUp() override {
    paths_.ai_work_dir = paths_.root / "ai-work";
    paths_.ai_work_config.reset();  // no other folder to fall back on
    std::filesystem::create_directories(paths_.ai_work_dir);
    // The work folder must be closed to others: a test below opens it to everyone and expects the
    // request to fail. `replace` sets exactly these permissions whatever the umask left.
    std::filesystem::permissions(paths_.ai_work_dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    store_ = std::shared_ptr<storage::RecordStore>(load());
    ai::AiRuntimeServices services;
    // All three kinds of provider are replaced, so no test here starts a tool or opens a
    // connection.
    services.factory = {scripted<ai::ClipboardManifest>(script_),
                        scripted<ai::CliManifest>(script_), scripted<ai::HttpManifest>(script_)};
    // The runtime uses the fixture's clock, which lets a test compare the time inside a request id
    // with `clock_.now()` exactly.
    services.clock = &clock_;
    auto built = ai::build_ai_runtime(paths_, store_, services);
    ASSERT_TRUE(built) << built.error().message;
    runtime_ = *built;
    // Needs `runtime_` and `store_`, so it comes after the runtime is built. Tests change this
    // call or copy it.
    call_ = request_for(ProviderId::kClaudeCli, std::nullopt, false);
    attach_progress_sink(call_, [this](const ai::ChatProgress& p) { progress_.push_back(p); },
                         "student:s1");
  }

  ChatAiRequest request_for(ProviderId provider, std::optional<std::string> model, bool picked) {
    ChatAiRequest call = testing::chat_request_for({runtime_, store_.get(), stop_.get_token(), 300},
                                                   provider, model, picked);
    // Turned off here so that the run options test can find the same value in the options.
    call.thinking = false;
    return call;
  }

  // Replaces the answers still queued but keeps the requests and options recorded so far.
  void script(std::vector<Scripted> answers) {
    std::lock_guard lock(script_.mu);
    script_.answers.assign(answers.begin(), answers.end());
  }
  // Counts the runs since the fixture was set up, re-asks and fallback attempts included, not
  // those of the latest script alone.
  std::size_t runs() {
    std::lock_guard lock(script_.mu);
    return script_.requests.size();
  }

  // With the re-ask notice a turn gives: the copyable one over the call's sink.
  Result<ChatRequestAnswer, AiError> send(const ChatAiRequest& call, std::string user,
                                          std::string system = "지시문") {
    // Stays empty for a call without a progress sink, so a re-ask then has no one to tell.
    ReaskNotice reask;
    if (call.progress) reask = ReaskProgress(call.progress->sink, call.progress->target_key);
    return send(call, std::move(user), std::move(system), std::move(reask));
  }
  // Takes the notice from the caller, for a test that needs another kind than the copyable one.
  // The notice is moved on because it may be move-only.
  Result<ChatRequestAnswer, AiError> send(const ChatAiRequest& call, std::string user,
                                          std::string system, ReaskNotice reask) {
    // The masking terms are those of the roster fixture, not built from records, so the store
    // needs no students for names to be hidden.
    return send_chat_request({"workbench.interview", std::move(system), std::move(user),
                              ai::ChatProgress::Step{"답 쓰는 중", ""}, "chat", std::nullopt, call,
                              testing::roster_fixture().terms, std::move(reask)});
  }
  Result<ChatRequestAnswer, AiError> send(std::string user = "이도윤과 이야기") {
    return send(call_, std::move(user));
  }

  // Reads the usage log back from disk. A missing folder gives an empty list, because the error
  // code overload turns the failure into an end iterator. Lines within one file keep the order in
  // which they were written; a line that is not JSON throws and fails the test.
  std::vector<json> log_lines() const {
    std::vector<json> lines;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(paths_.ai_log_dir, ignored)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    }
    return lines;
  }
  std::vector<json> progress_json() const {
    std::vector<json> out;
    for (const ai::ChatProgress& p : progress_) out.push_back(json(chat_progress_json(p)));
    return out;
  }
  // Counts exact matches of `now`; events without a step are left out by `step_trail`.
  std::size_t steps_named(std::string_view now) const {
    const std::vector<std::string> trail = step_trail();
    return static_cast<std::size_t>(std::count(trail.begin(), trail.end(), now));
  }
  // The `now` of every step sent, in order.
  std::vector<std::string> step_trail() const {
    std::vector<std::string> trail;
    for (const ai::ChatProgress& p : progress_) {
      // Events that carry only the key, a label or a model have no step and are skipped.
      if (p.step) trail.push_back(p.step->now);
    }
    return trail;
  }

  std::shared_ptr<storage::RecordStore> store_;
  std::shared_ptr<ai::AiRuntime> runtime_;
  RunScript script_;
  // Its token goes into the calls made by `request_for`. The test that stops a request uses a
  // source of its own, so a stop there cannot reach the later cases.
  std::stop_source stop_;
  ChatAiRequest call_;
  std::vector<ai::ChatProgress> progress_;  // the sink is called on the test's thread
};

// Follows one request from end to end, then sends a second one without a sink, with a stage and
// with a re-ask, to show which log fields and events depend on them.
TEST_F(ChatSendTest, OneRequestSealsMasksLogsAndReportsItsStepsInOrder) {
  script({Scripted{sealed("@NONCE@", R"({"say":"학생A에게 물어요"})"), "claude-sonnet-4-5-x", {}, {}}});
  call_.class_id = "c1";
  const auto answer = send(call_, "이도윤과 김민수가 한 일", "이도윤의 지시문 \n\n");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->value, json::parse(R"({"say":"학생A에게 물어요"})"));
  EXPECT_TRUE(answer->warnings.empty());
  ASSERT_EQ(runs(), 1u);
  const ai::RunRequest sent = script_.requests[0];
  EXPECT_TRUE(sent.prompt.starts_with("학생A")) << sent.prompt;
  ASSERT_TRUE(sent.system_prompt);
  EXPECT_TRUE(sent.system_prompt->starts_with("학생A")) << *sent.system_prompt;
  // The provider gets the system text with its trailing white space; only the copy in `sent_text`
  // is trimmed before the two texts are joined by a blank line.
  EXPECT_TRUE(sent.system_prompt->ends_with("지시문 \n\n"));
  EXPECT_EQ(testing::roster_names_in(sent.prompt + *sent.system_prompt), std::vector<std::string>{});
  // The provider is given the prompt and the nonce separately, so the body is put together again
  // here. It is this body, without the system text, whose hash is logged.
  const std::string body = ai::append_output_rules(sent.prompt, sent.nonce);
  EXPECT_EQ(answer->sent_text,
            std::string(text::trim_white_space_end(*sent.system_prompt)) + "\n\n" + body);
  // The leading part of a ULID is its creation time in milliseconds since 1970, so it must equal
  // the fixture clock's time.
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch());
  EXPECT_EQ(testing::ulid_millis(answer->request_id),
            static_cast<std::uint64_t>(since_1970.count()))
      << answer->request_id;
  // Two names in the user text (이도윤, 김민수) and one in the system text (이도윤) make 3. The log's
  // replacementCount and the "3곳" of the masking step below must give the same sum, which shows
  // that both texts are counted.
  std::uint32_t masked = 0;
  for (const deid::Replacement& row : answer->replacements) masked += row.count;
  EXPECT_EQ(masked, 3u);

  const auto lines = log_lines();
  // One line is written before the run and one after it; both carry the same request id and hash,
  // so they can be paired.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("status"), "prepared");
  EXPECT_EQ(lines[1].at("status"), "completed");
  for (const json& line : lines) {
    EXPECT_EQ(line.at("requestId"), answer->request_id);
    EXPECT_EQ(line.at("promptHash"), util::sha256_hex(body));
    EXPECT_EQ(line.at("replacementCount"), 3);
    EXPECT_EQ(line.at("templateId"), "workbench.interview");
    EXPECT_EQ(line.at("sectionKey"), "chat");
    EXPECT_EQ(line.at("studentId"), "s1");
    EXPECT_EQ(line.at("classId"), "c1");
    EXPECT_FALSE(line.contains("stage"));
    EXPECT_TRUE(line.at("at").get<std::string>().ends_with("Z"));
  }
  // The duration is known only after the run. The model is missing from the prepared line because
  // this call asked for none, and the completed line takes the one the provider reported.
  EXPECT_FALSE(lines[0].contains("durationMs"));
  EXPECT_TRUE(lines[1].contains("durationMs"));
  EXPECT_FALSE(lines[0].contains("model"));
  EXPECT_EQ(lines[1].at("model"), "claude-sonnet-4-5-x");

  // The order matters as much as the content. The second event holds nothing but the key, and the
  // model event comes after the provider has answered but before the step for reading the answer.
  // The comparison is of whole objects, so an extra field would fail too.
  const std::vector<json> expected = {
      {{"targetKey", "student:s1"}, {"step", {{"now", "이름을 가리고 보내는 중"}, {"done", "이름 가림 3곳"}}}},
      {{"targetKey", "student:s1"}},
      {{"targetKey", "student:s1"}, {"step", {{"now", "Claude에 보내는 중"}, {"done", "Claude에 보냄"}}}},
      {{"targetKey", "student:s1"}, {"step", {{"now", "답 쓰는 중"}, {"done", ""}}}},
      {{"targetKey", "student:s1"}, {"model", "claude-sonnet-4-5-x"}},
      {{"targetKey", "student:s1"}, {"step", {{"now", "답 읽는 중"}, {"done", "답을 읽음"}}}},
  };
  EXPECT_EQ(progress_json(), expected);

  // The same call with its sink dropped (runtime, store and plan still shared with the call that
  // had one), with a stage and without a class, re-asked once and then answered naming no model:
  // the sink that recorded every step above sees nothing, the stage is logged.
  progress_.clear();
  // The first answer is sealed correctly but has no object, which causes the re-ask; the default
  // answer then succeeds.
  script({Scripted{sealed("@NONCE@", "객체가 없는 답"), {}, {}, {}}, Scripted{}});
  ChatAiRequest quiet = call_;
  quiet.progress.reset();
  quiet.class_id.reset();
  const auto second =
      send_chat_request({"workbench.draft", "지시", "이름 없는 글", std::nullopt, "club",
                         storage::AiStage::kDraft, quiet, testing::roster_fixture().terms, {}});
  ASSERT_TRUE(second) << second.error().message;
  // One run from the first request plus two from this one.
  EXPECT_EQ(runs(), 3u);
  EXPECT_TRUE(progress_.empty());
  const auto more = log_lines();
  // Two lines for each request. The re-ask belongs to the same request and adds none.
  ASSERT_EQ(more.size(), 4u);
  EXPECT_EQ(more[3].at("stage"), "draft");
  EXPECT_EQ(more[3].at("replacementCount"), 0);
  EXPECT_FALSE(more[3].contains("classId"));
  EXPECT_FALSE(more[3].contains("model"));  // none asked for and none reported
}

// Neither the user text nor the default system text names anyone on the roster, so the count is
// zero and the step ends with its own wording instead of "0곳".
TEST_F(ChatSendTest, TheMaskingStepSaysWhenThereWasNothingToHide) {
  ASSERT_TRUE(send("이름이 없는 글"));
  ASSERT_FALSE(progress_.empty());
  // The inner parentheses keep the comma between the braces from being read as a separator of
  // macro arguments.
  EXPECT_EQ(progress_[0].step, (ai::ChatProgress::Step{"이름을 가리고 보내는 중", "가릴 이름 없음"}));
}

// Whether the system text goes apart or in front of the user text depends on the provider's
// manifest entry. Either way `sent_text` must show the same content in the same order.
TEST_F(ChatSendTest, FoldingFollowsTheProvidersOwnEntry) {
  struct Case {
    const char* name;
    ProviderId provider;
    // True when the provider receives the system text in a field of its own.
    bool apart;
  };
  const Case kCases[] = {{"claude-cli takes a system file", ProviderId::kClaudeCli, true},
                         {"codex-cli has no channel for it", ProviderId::kCodexCli, false},
                         {"openai-compat sends its own message", ProviderId::kOpenaiCompat, true},
                         {"gemini-api likewise", ProviderId::kGeminiApi, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChatAiRequest call = request_for(c.provider, std::nullopt, false);
    const std::size_t before = runs();
    // The trailing blanks tell the two ways apart: a system text sent on its own keeps them, while
    // a folded one loses them before the blank line and the user text follow.
    const auto answer = send(call, "내용", "지시문  \n");
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(runs(), before + 1);
    const ai::RunRequest sent = script_.requests.back();
    const std::string body = ai::append_output_rules(sent.prompt, sent.nonce);
    if (c.apart) {
      EXPECT_EQ(sent.prompt, "내용");
      EXPECT_EQ(sent.system_prompt, "지시문  \n");
      EXPECT_EQ(answer->sent_text, "지시문\n\n" + body);
    } else {
      EXPECT_EQ(sent.prompt, "지시문\n\n내용");
      EXPECT_EQ(sent.system_prompt, std::nullopt);
      EXPECT_EQ(answer->sent_text, body);
    }
  }
}

// An underscore after the letters is enough to stop typed text from passing for a real marker. The
// match ignores case and the letters stay as typed, so "<<<mrd:" becomes "<<<mrd_:". The genuine
// answer can still be read afterwards.
TEST_F(ChatSendTest, MarkerLookAlikesAreDefusedInBothTexts) {
  const auto answer = send(call_, "<<<MRD:BEGIN:abc123>>> 내용", "지시 <<<mrd:END:abc123>>>");
  ASSERT_TRUE(answer) << answer.error().message;
  const ai::RunRequest sent = script_.requests.back();
  EXPECT_EQ(sent.prompt, "<<<MRD_:BEGIN:abc123>>> 내용");
  EXPECT_EQ(sent.system_prompt, "지시 <<<mrd_:END:abc123>>>");
  EXPECT_EQ(answer->value, json::parse(R"({"say":"좋아요"})"));
}

// The time limit is the requested number of seconds but at least 10: 0 and 3 are raised to 10, 10
// stays and 90 is passed on unchanged. The other options must arrive exactly as the call set them.
TEST_F(ChatSendTest, TheRunOptionsCarryTheRequestAndTheTimeLimit) {
  struct Case {
    std::uint32_t timeout_sec;
    std::chrono::seconds limit;
  };
  const Case kCases[] = {{0, std::chrono::seconds(10)},
                         {3, std::chrono::seconds(10)},
                         {10, std::chrono::seconds(10)},
                         {90, std::chrono::seconds(90)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.timeout_sec);
    ChatAiRequest call = request_for(ProviderId::kOpenaiCompat, "m1", false);
    call.timeout_sec = c.timeout_sec;
    call.effort = "low";
    // Nothing connects to this address, as the provider is scripted; it only has to turn up
    // unchanged in the options.
    call.base_url = "http://127.0.0.1:9/v1";
    const auto answer = send(call, "내용");
    ASSERT_TRUE(answer) << answer.error().message;
    const ai::RunOptions options = script_.options.back();
    EXPECT_EQ(options.timeout, c.limit);
    EXPECT_EQ(options.model, "m1");
    EXPECT_EQ(options.effort, "low");
    EXPECT_EQ(options.base_url, "http://127.0.0.1:9/v1");
    // The id given to the provider is the one returned to the caller, so records on both sides can
    // be matched.
    EXPECT_EQ(options.request_id, answer->request_id);
    EXPECT_FALSE(options.thinking);
    ASSERT_TRUE(options.work_folder);
    EXPECT_EQ(*options.work_folder, runtime_->work_folder().current());
  }
}

// The refusal has to come before the masking step, since even that first progress event must not
// appear.
TEST_F(ChatSendTest, TheClipboardIsRefusedWithNothingSentOrLogged) {
  progress_.clear();
  ChatAiRequest call = request_for(ProviderId::kClipboard, std::nullopt, false);
  attach_progress_sink(call, [this](const ai::ChatProgress& p) { progress_.push_back(p); }, "k");
  const auto answer = send(call, "이도윤과 대화");
  ASSERT_FALSE(answer);
  // Compares the whole error, so the turn's own check and this step's refusal cannot drift apart
  // unnoticed.
  EXPECT_EQ(answer.error(), chat_connection_needed());
  EXPECT_EQ(answer.error().message,
            "AI 연결이 필요합니다. 설정에서 Claude·ChatGPT·무료 키 중 하나를 연결해 주세요. "
            "(복사·붙이기 방식으로는 대화할 수 없습니다.)");
  EXPECT_EQ(answer.error().action, ai::AiAction::kRecheck);
  EXPECT_FALSE(answer.error().retryable);
  EXPECT_TRUE(progress_.empty());
  EXPECT_EQ(runs(), 0u);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(ChatSendTest, AnUnusableWorkFolderFailsBeforeThePreparedLine) {
  // A folder that everyone may write to is not accepted. `ai_work_config` was reset in SetUp, so
  // there is no second folder that could rescue the request.
  std::filesystem::permissions(paths_.ai_work_dir, std::filesystem::perms(0777),
                               std::filesystem::perm_options::replace);
  const auto answer = send();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(runs(), 0u);
  EXPECT_TRUE(log_lines().empty());
  // The request ends before the sending step. Whether the masking step was told is left open here.
  EXPECT_EQ(steps_named("Claude에 보내는 중"), 0u);
}

TEST_F(ChatSendTest, AMaskingFailureSendsNothing) {
  // 정하람 is no classmate, so only the full name is hidden; glued to a word by a hyphen it is not
  // masked, yet the left-over check still sees "정-하람", so nothing may go out, whichever text
  // holds it.
  struct Case {
    const char* name;
    const char* user;
    const char* system;
  };
  const Case kCases[] = {{"in the user text", "가정-하람과 함께함.", "지시문"},
                         {"in the system text", "내용", "가정-하람과 함께함."}};
  // Runs, log lines and events are compared with zero rather than with a count taken before,
  // because neither case may leave anything behind.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto answer = send(call_, c.user, c.system);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, AiErrorCode::kDeidFailed);
    EXPECT_EQ(answer.error().message,
              "실명이 1건 남아 있어 보내지 않았습니다: '정-하람'. 이름을 붙여 쓰거나 고친 뒤 다시 "
              "시도하세요.");
    // Sending the same text again would meet the same refusal; the text has to be changed first.
    EXPECT_FALSE(answer.error().retryable);
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(log_lines().empty());
    EXPECT_TRUE(progress_.empty());
  }
}

// An answer without a readable object is asked for once more, and only once. A stop or a nonce
// that does not match rules out the re-ask, and each request still leaves exactly two usage lines.
TEST_F(ChatSendTest, AnUnreadableObjectIsAskedForOnce) {
  struct Case {
    const char* name;
    std::vector<Scripted> answers;
    bool stop_on_first = false;
    std::size_t runs;
    std::optional<AiErrorCode> code;  // none: the request succeeds
    int reasks;
  };
  // Sealed with the right nonce, so it passes the seal check and fails only when the object is
  // looked for.
  const Scripted prose{sealed("@NONCE@", "객체가 없는 답"), {}, {}, {}};
  const Scripted object{};
  const Case kCases[] = {
      {"the second answer is read", {prose, object}, false, 2, std::nullopt, 1},
      {"twice unreadable", {prose, prose}, false, 2, AiErrorCode::kParseFailed, 1},
      {"stopped while the first was read", {prose, object}, true, 1, AiErrorCode::kParseFailed, 0},
      {"a wrong nonce ends at once", {Scripted{sealed("ffffff", "{}"), {}, {}, {}}, object}, false,
       1, AiErrorCode::kNonceMismatch, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    ChatAiRequest call = request_for(ProviderId::kClaudeCli, std::nullopt, false);
    call.cancel = stop.get_token();
    progress_.clear();
    attach_progress_sink(call, [this](const ai::ChatProgress& p) { progress_.push_back(p); }, "k");
    // The cases are const, and the hook set below belongs to this round alone.
    std::vector<Scripted> answers = c.answers;
    // Holds this round's stop source by reference. That is valid because the first answer is
    // taken, and its hook run, during the `send` below.
    if (c.stop_on_first) answers[0].before_answer = [&stop] { stop.request_stop(); };
    script(answers);
    const std::size_t before = runs();
    const std::size_t lines_before = log_lines().size();
    log::ScopedCapture log;
    const auto answer = send(call, "내용");
    ASSERT_EQ(runs() - before, c.runs);
    // Each attempt's steps, the re-ask step between the two attempts.
    std::vector<std::string> trail = {"이름을 가리고 보내는 중"};
    // Masking is told once, since the re-ask sends the text already masked. With two runs the
    // trail is 1 + 3 + 1 + 3 = 8 steps, with one run 1 + 3 = 4.
    for (std::size_t attempt = 0; attempt < c.runs; ++attempt) {
      if (attempt > 0) trail.emplace_back(kReaskNow);
      trail.insert(trail.end(), {"Claude에 보내는 중", "답 쓰는 중", "답 읽는 중"});
    }
    EXPECT_EQ(step_trail(), trail);
    EXPECT_EQ(steps_named(kReaskNow), static_cast<std::size_t>(c.reasks));
    for (const ai::ChatProgress& p : progress_) {
      if (!p.step || p.step->now != kReaskNow) continue;
      EXPECT_EQ(chat_progress_json(p).dump(), kReaskStep);
    }
    // The nonce must be the same too: the output rules in the repeated body are written with it,
    // and the second answer is checked against it.
    if (c.runs == 2) {  // the same body, nonce and instructions asked again
      const ai::RunRequest& first = script_.requests[before];
      const ai::RunRequest& again = script_.requests[before + 1];
      EXPECT_EQ(again.prompt, first.prompt);
      EXPECT_EQ(again.nonce, first.nonce);
      EXPECT_EQ(again.system_prompt, first.system_prompt);
    }
    const auto lines = log_lines();
    // Counted as a difference because the log keeps growing over the cases. Two runs of one
    // request still make one prepared and one final line.
    ASSERT_EQ(lines.size() - lines_before, 2u);
    const std::vector<std::string> logged = log.lines();
    const std::size_t reask_lines = static_cast<std::size_t>(
        std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
          return line.find("작업대: JSON 답을 읽지 못해 한 번 더 요청함") != std::string::npos;
        }));
    EXPECT_EQ(reask_lines, static_cast<std::size_t>(c.reasks));
    if (!c.code) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(lines.back().at("status"), "completed");
      EXPECT_TRUE(log.contains("request_id=\"" + answer->request_id + "\""));
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, *c.code);
    EXPECT_EQ(lines.back().at("status"), "failed");
    EXPECT_EQ(lines.back().at("errorCode"), json(*c.code == AiErrorCode::kParseFailed
                                                     ? "PARSE_FAILED"
                                                     : "NONCE_MISMATCH"));
    // Only this failure offers a retry to the user; it carries no detail.
    if (*c.code == AiErrorCode::kParseFailed) {
      EXPECT_EQ(answer.error().message, "AI 답을 읽지 못했어요. 한 번 더 보내 주세요.");
      EXPECT_TRUE(answer.error().retryable);
      EXPECT_EQ(answer.error().action, ai::AiAction::kRetry);
      EXPECT_EQ(answer.error().detail, std::nullopt);
    }
  }
}

// Checks when the move-only notice lets go of the sink, by looking at the reference count at the
// moment each attempt is answered.
TEST_F(ChatSendTest, AOneShotReaskNoticeIsSpentByTheReask) {
  const auto sink = std::make_shared<const ProgressSink>(
      [this](const ai::ChatProgress& p) { progress_.push_back(p); });
  ChatAiRequest call = request_for(ProviderId::kClaudeCli, std::nullopt, false);
  // Set by hand so that the call shares this very pointer and the count below includes it.
  call.progress = ChatProgressTarget{sink, "k"};
  std::vector<long> holders;  // of the sink, as each attempt is answered
  // Captures by reference, so the copies of this lambda inside the script do not add holders of
  // the sink.
  const auto count_holders = [&] { holders.push_back(sink.use_count()); };
  script({Scripted{sealed("@NONCE@", "객체가 없는 답"), {}, {}, count_holders},
          Scripted{sealed("@NONCE@", "{}"), {}, {}, count_holders}});
  const auto answer = send(call, "내용", "지시문", ReaskProgressOnce(sink, "k"));
  ASSERT_TRUE(answer) << answer.error().message;
  // The test, the request and the notice hold the sink while the first answer comes; the notice
  // let go of it when it told of the re-ask, before the second.
  EXPECT_EQ(holders, (std::vector<long>{3, 2}));
  EXPECT_EQ(steps_named(kReaskNow), 1u);
}

// Missing markers and a code fence around the object are read through without a warning, while a
// repaired answer keeps its warning because part of it may be lost.
TEST_F(ChatSendTest, ReadingWarningsThatMeanNothingInAChatAreDropped) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<AiWarningCode> warnings;
  };
  const Case kCases[] = {
      {"without markers", R"({"say":"a"})", {}},
      {"in a code fence", sealed("@NONCE@", "```json\n{\"say\":\"a\"}\n```"), {}},
      // The outer object breaks off after a complete inner one, which is what can still be read.
      {"cut off inside the object", sealed("@NONCE@", R"({"turn": {"say":"a"}, "more": "잘린)"),
       {AiWarningCode::kJsonRepaired}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    script({Scripted{c.text, {}, {}, {}}});
    const auto answer = send();
    ASSERT_TRUE(answer) << answer.error().message;
    std::vector<AiWarningCode> codes;
    for (const deid::AiWarning& w : answer->warnings) codes.push_back(w.code);
    EXPECT_EQ(codes, c.warnings);
    EXPECT_EQ(answer->value.at("say"), "a");
    if (!c.warnings.empty()) {
      // The wording is checked as well as the code, since it is what tells the reader that the end
      // was cut off.
      EXPECT_EQ(answer->warnings.back().message,
                "답의 끝부분을 잘라 내고 읽었습니다. 빠진 내용이 없는지 확인하세요.");
    }
  }
}

// Starts with a model pick already saved in the settings, so the tests can see whether a fallback
// replaces it, drops it or leaves it alone.
class ChatFallbackTest : public ChatSendTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it loads the store that is changed here.
    ChatSendTest::SetUp();
    auto picked = domain::update_settings(*store_, [](storage::Settings& settings) {
      settings.workbench = storage::WorkbenchSettings{};
      settings.workbench->picks[ProviderId::kClaudeCli] = {"claude-opus-4-1", "high", true};
      return true;
    });
    ASSERT_TRUE(picked) << picked.error();
  }
  // The refusal that sets off a fallback. The message is what marks it: a test below changes
  // nothing but the message and gets no fallback.
  static AiError unavailable() {
    return AiError{AiErrorCode::kProcessFailed, std::string(ai::kModelUnavailableMessage),
                   std::nullopt, true, ai::AiAction::kRetry};
  }
  // Reads the pick from the store, not from the call. Empty means that the entry was removed; the
  // workbench settings themselves must exist, as SetUp makes sure.
  std::optional<std::string> saved_pick() const {
    const storage::Settings settings = store_->settings_snapshot();
    auto found = settings.workbench->picks.find(ProviderId::kClaudeCli);
    if (found == settings.workbench->picks.end()) return std::nullopt;
    return found->second.model;
  }
};

// The runs are the refused pick, the family alias "opus" answering without an object, and "opus"
// again answering with one. Fallback and re-ask are counted separately, so both fit in one
// request.
TEST_F(ChatFallbackTest, APickedModelTheAccountRefusesFallsBackOnce) {
  ChatAiRequest call = request_for(ProviderId::kClaudeCli, "claude-opus-4-1", true);
  const Scripted prose{sealed("@NONCE@", "객체가 없는 답"), "claude-opus-4-5-20251101", {}, {}};
  const Scripted object{sealed("@NONCE@", "{}"), "claude-opus-4-5-20251101", {}, {}};
  script({fails_with(unavailable()), prose, object});
  const auto answer = send(call, "내용");
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(runs(), 3u);  // the fallback did not use up the re-ask
  EXPECT_EQ(script_.options[0].model, "claude-opus-4-1");
  EXPECT_EQ(script_.options[0].effort, "high");
  EXPECT_EQ(script_.options[1].model, "opus");
  // The alias belongs to the same family, so the effort chosen with the pick is kept.
  EXPECT_EQ(script_.options[1].effort, "high");
  EXPECT_EQ(script_.options[2].model, "opus");
  ASSERT_EQ(answer->warnings.size(), 1u);
  EXPECT_EQ(answer->warnings[0].code, AiWarningCode::kModelUnavailable);
  EXPECT_EQ(answer->warnings[0].message, "이 계정에서는 Opus 4.1을 쓸 수 없어 Opus 4.5로 썼어요.");
  // The pick is saved from the model that really answered, without its date:
  // "claude-opus-4-5-20251101" becomes "claude-opus-4-5". The alias "opus" is not what is stored.
  EXPECT_EQ(saved_pick(), "claude-opus-4-5");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  // The prepared line is written before the refusal is known and so names the original pick; the
  // final line names the model that answered.
  EXPECT_EQ(lines[0].at("model"), "claude-opus-4-1");
  EXPECT_EQ(lines[1].at("model"), "claude-opus-4-5-20251101");

  // A second request of the same call starts from the candidate that answered, without a notice.
  script({object});
  // The call object is unchanged and shares its plan with the first request, which is how the
  // second one knows to begin with "opus".
  const auto second = send(call, "내용");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(script_.options.back().model, "opus");
  EXPECT_TRUE(second->warnings.empty());
  // Index 2 is the prepared line of the second request, after the two lines of the first.
  EXPECT_EQ(log_lines()[2].at("model"), "opus");
}

// A fallback needs both a model picked by the user and the error that says the model is
// unavailable. If either is missing, the first error is returned as it is and the saved pick
// stays.
TEST_F(ChatFallbackTest, ADefaultModelOrAnotherFailureIsNotFallenBackFrom) {
  struct Case {
    const char* name;
    std::optional<std::string> model;
    bool picked;
    AiError error;
    const char* status;
  };
  // Same code, action and retry flag as the refusal; only the message differs.
  AiError other = unavailable();
  other.message = "Claude 실행이 실패했습니다(종료 코드 1).";
  const Case kCases[] = {
      {"a default model", "sonnet", false, unavailable(), "failed"},
      {"another failure of a pick", "claude-opus-4-1", true, other, "failed"},
      {"a cancelled run", "claude-opus-4-1", true,
       ai::plain_ai_error(AiErrorCode::kCancelled, "취소했습니다."), "cancelled"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChatAiRequest call = request_for(ProviderId::kClaudeCli, c.model, c.picked);
    // A good answer waits behind the error, so an unwanted second run would succeed and be
    // noticed.
    script({fails_with(c.error), Scripted{}});
    const std::size_t before = runs();
    const std::size_t lines_before = log_lines().size();
    const auto answer = send(call, "내용");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(runs() - before, 1u);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size() - lines_before, 2u);
    EXPECT_EQ(lines.back().at("status"), c.status);
    EXPECT_EQ(lines.back().at("errorCode"),
              c.error.code == AiErrorCode::kCancelled ? "CANCELLED" : "PROCESS_FAILED");
    EXPECT_EQ(saved_pick(), "claude-opus-4-1");
  }
}

// Goes through the whole chain of candidates and checks what is left when none of them answers.
TEST_F(ChatFallbackTest, EveryCandidateRefusedKeepsTheErrorAndForgetsNothingWrongly) {
  ChatAiRequest call = request_for(ProviderId::kClaudeCli, "claude-opus-4-1", true);
  // A single entry repeats, so each candidate meets the same refusal.
  script({fails_with(unavailable())});
  const auto answer = send(call, "내용");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, ai::kModelUnavailableMessage);
  ASSERT_EQ(runs(), 3u);  // the pick, the family alias, the tier default
  EXPECT_EQ(script_.options[2].model, "sonnet");
  // The chosen effort goes with the picked family and is not carried over to the tier default.
  EXPECT_EQ(script_.options[2].effort, std::nullopt);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  // No run reported a model, so the failed line names the last candidate that was tried.
  EXPECT_EQ(lines[1].at("model"), "sonnet");
  EXPECT_EQ(lines[1].at("status"), "failed");
  EXPECT_EQ(saved_pick(), std::nullopt);  // the last candidate is the tier default: pick dropped
}

// Progress events and usage lines are side work: when both fail, the answer must still come back
// and the failures show up only in the program log.
TEST_F(ChatSendTest, FailedEventsAndUsageLinesNeverFailTheRequest) {
  testing::RecordingEventSink events;
  events.fail_sends("창이 없습니다");
  // Takes the place of the sink from SetUp and sends through the event sink that fails.
  attach_progress_sink(call_, [&events](const ai::ChatProgress& p) { emit_chat_progress(events, p); },
                       "student:s1");
  std::filesystem::remove_all(paths_.ai_log_dir);
  // A plain file at the folder's path makes writing the usage lines fail.
  std::ofstream(paths_.ai_log_dir) << "a file where the log folder should be";
  log::ScopedCapture log;
  const auto answer = send();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(log.contains("chat:progress 이벤트를 보내지 못했습니다: 창이 없습니다"));
  EXPECT_TRUE(log.contains("AI 사용 기록을 남기지 못했습니다: "));
  EXPECT_TRUE(log.contains("request_id=\"" + answer->request_id + "\""));
  // The default user text names 이도윤, so this shows that the failure messages do not carry names
  // into the log. The first check makes sure that the message prefix is not written twice.
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("AI 사용 기록을 남기지 못했습니다: AI 사용 기록을"), std::string::npos);
    EXPECT_EQ(testing::roster_names_in(line), std::vector<std::string>{}) << line;
  }
}

// Tests the progress helpers without a runtime. The running size of `sent` shows how many events
// each call produced.
TEST(ChatProgressHelpers, LabelAndReaskNotices) {
  std::vector<std::string> sent;
  auto sink = std::make_shared<const ProgressSink>(
      [&sent](const ai::ChatProgress& p) { sent.push_back(chat_progress_json(p).dump()); });
  emit_progress_label(*sink, "room:c1", "자료 읽는 중");
  EXPECT_EQ(sent.back(), R"({"targetKey":"room:c1","label":"자료 읽는 중"})");
  const std::string reask(kReaskStep);

  // Both the notice and its copy can be called although they are const, and each call sends the
  // step again.
  const ReaskProgress again(sink, "k");
  const ReaskProgress copy = again;
  again();
  copy();
  // One label event and one re-ask step from each of the two notices.
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.back(), reask);

  // Checked at compile time: this notice cannot be copied, and it can be called only as an rvalue,
  // so the caller has to write std::move and thereby say that it is used up.
  static_assert(!std::is_copy_constructible_v<ReaskProgressOnce>);
  static_assert(!std::is_invocable_v<ReaskProgressOnce&>);
  static_assert(std::is_invocable_v<ReaskProgressOnce&&>);
  ReaskProgressOnce once(sink, "k");
  // Taken after `once` was made, so the notice's own hold on the sink is included.
  const long holders = sink.use_count();
  std::move(once)();
  EXPECT_EQ(sent.back(), reask);
  EXPECT_EQ(sink.use_count(), holders - 1);  // the spent notice let go of the sink
  // Using the moved notice again is intended here: a spent notice does nothing, so the count stays
  // at 3 + 1 = 4.
  std::move(once)();
  EXPECT_EQ(sent.size(), 4u);
}

}  // namespace
}  // namespace mireudam::chat
