// ai_run and ai_cancel of a running request through the real dispatcher, over a scripted
// one-shot runner: the progress events and their order, the options handed to the provider, the
// JSON re-ask, cancelling mid-run, a second run of a running id, and the refusals that send and
// log nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "commands/ai_prepare_fixture.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Wraps an answer in the marker lines of its request. With nonce "n" and body "글" it gives
// "<<<MRD:BEGIN:n>>>", "글" and "<<<MRD:END:n>>>" on three lines.
std::string enveloped(const std::string& nonce, const std::string& body) {
  return "<<<MRD:BEGIN:" + nonce + ">>>\n" + body + "\n<<<MRD:END:" + nonce + ">>>";
}

// Runs ai_run with scripts the tests write themselves. A script may be called on a thread other
// than the test's, so what it records for later checks is kept under a mutex.
class AiRunTest : public AiCommandTest {
 protected:
  void SetUp() override {
    kim_ = student("김하늘", 1);
    lee_ = student("이바다", 2);
  }
  // The current text names the student, so each prepared request has something to mask and each
  // answer something to restore. No notes are attached.
  ordered_json prepare(const std::string& provider, const std::string& template_id = "polish_basic") {
    json input = {{"studentId", kim_},         {"sectionKey", "club"},
                  {"templateId", template_id}, {"noteIds", json::array()},
                  {"currentText", "김하늘은 성실함."}, {"extraInstruction", ""},
                  {"providerId", provider}};
    return ok("ai_prepare", {{"input", input}});
  }
  // Collects the progress events of the whole test so far, in order and without regard to the
  // request; a test with several runs sees them all together.
  std::vector<json> progress() {
    std::vector<json> out;
    for (const auto& event : harness_->events().events()) {
      if (event.event == "ai:progress") out.push_back(json::parse(event.payload));
    }
    return out;
  }
  // The number of "running" ticks depends on timing. Leaving them out gives a sequence that can be
  // compared exactly.
  std::vector<std::string> phases(bool with_running) {
    std::vector<std::string> out;
    for (const auto& event : progress()) {
      if (with_running || event.at("phase") != "running") out.push_back(event.at("phase"));
    }
    return out;
  }
  std::string kim_;
  std::string lee_;
  std::mutex mu_;
  std::vector<ai::RunRequest> sent_;    // guarded by mu_
  std::vector<ai::RunOptions> options_;  // guarded by mu_
};

TEST_F(AiRunTest, ANormalRunReportsItsProgressAndEndsTheRequest) {
  // Set before the run so that the time limit seen by the provider can be traced back to this
  // value.
  change_settings([](json& s) { s["ai"]["timeoutSec"] = 300; });
  const auto prepared = prepare("codex-cli");
  const std::string id = prepared.at("requestId");
  const std::string nonce = prepared.at("nonce");
  run_script_ = [&](const ai::RunRequest& request, const ai::RunOptions& options,
                    std::stop_token) -> Result<ai::RunOutput, ai::AiError> {
    {
      std::lock_guard lock(mu_);
      sent_.push_back(request);
      options_.push_back(options);
    }
    // Five progress intervals of 20 ms, long enough for a "running" event to appear between
    // "starting" and "parsing".
    std::this_thread::sleep_for(100ms);
    return ai::RunOutput{enveloped(request.nonce, "다듬은 글: 학생A는 성실함."), "fake-model", 0};
  };
  const auto result = ok("ai_run", {{"requestId", id}});
  // 학생A는 comes back as 김하늘은: the name is restored and the particle follows its final consonant.
  EXPECT_EQ(result.at("text"), "다듬은 글: 김하늘은 성실함.");
  EXPECT_EQ(result.at("model"), "fake-model");

  EXPECT_EQ(phases(false), (std::vector<std::string>{"starting", "parsing", "done"}));
  const auto events = progress();
  // At least "starting", one "running", "parsing" and "done"; more ticks are allowed.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[1].at("phase"), "running");
  std::uint64_t last = 0;
  for (const auto& event : events) {
    if (event.at("phase") != "running") {
      EXPECT_EQ(event.size(), 3u) << event.dump();
    }
    // Elapsed time may stand still between two events but must not go back.
    EXPECT_GE(event.at("elapsedMs").get<std::uint64_t>(), last);
    last = event.at("elapsedMs");
  }
  // A ticker that outlived its run would add events during this wait and change the count taken
  // above.
  std::this_thread::sleep_for(400ms);  // twenty ticker intervals
  EXPECT_EQ(progress().size(), events.size());

  {
    std::lock_guard lock(mu_);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].nonce, nonce);
    // rfind with position 0 is a starts-with test: the preview opens with the very prompt that was
    // sent and may go on after it.
    EXPECT_EQ(prepared.at("scrubbedPreview").get<std::string>().rfind(sent_[0].prompt, 0), 0u);
    EXPECT_EQ(options_[0].timeout, std::chrono::seconds(300));
    EXPECT_TRUE(options_[0].thinking);
    // Neither an effort nor a base address is set for this provider, so both optionals stay empty.
    EXPECT_FALSE(options_[0].effort);
    EXPECT_FALSE(options_[0].base_url);
    EXPECT_EQ(options_[0].request_id, id);
  }
  const auto line = log_lines().back();
  EXPECT_EQ(line.at("status"), "completed");
  // The log line and the reply must report the same measured duration, not two separate readings.
  EXPECT_EQ(line.at("durationMs"), result.at("durationMs"));
  EXPECT_EQ(line.at("model"), "fake-model");
  EXPECT_TRUE(pending_files().empty());
  // A completed request is used up: its pending file is gone and its id can no longer be run.
  EXPECT_EQ(refused("ai_run", {{"requestId", id}}).at("code"), "REQUEST_EXPIRED");
}

TEST_F(AiRunTest, AJsonRequestWithoutAnObjectIsAskedOnceMore) {
  note(kim_, "club", "부원 모집");
  std::atomic<int> calls = 0;
  // The envelope is valid but holds no JSON object, and the second answer is just as bad. This
  // shows that the re-ask happens once and is not repeated.
  run_script_ = [&](const ai::RunRequest& request, const ai::RunOptions&,
                    std::stop_token) -> Result<ai::RunOutput, ai::AiError> {
    ++calls;
    return ai::RunOutput{enveloped(request.nonce, "객체가 없는 답"), std::nullopt, 0};
  };
  json critique = {{"studentId", kim_}, {"sectionKey", "club"}, {"providerId", "codex-cli"},
                   {"evidenceNoteIds", json::array()},
                   {"candidate", {{"focus", "f"}, {"skeleton", "A"},
                                  {"sentences", {{{"text", "문장임."}, {"evidence", {"E1"}}}}},
                                  {"insufficient", false}}}};
  const std::string id = ok("ai_critique_prepare", {{"input", critique}}).at("requestId");
  std::size_t warnings = 0;
  // The lambda limits the log capture to the run itself, so lines written by earlier commands are
  // not counted.
  const auto result = [&] {
    log::ScopedCapture capture;
    auto answered = ok("ai_run", {{"requestId", id}});
    for (const std::string& line : capture.lines()) {
      warnings += line.find("JSON 답을 읽지 못해 한 번 더 요청함") != std::string::npos;
    }
    return answered;
  }();
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(calls, 2);
  // Two unreadable answers still make a successful command: the failure is told as a warning in
  // the result and as an error code in the usage log.
  EXPECT_EQ(result.at("warnings").back().at("code"), "JSON_PARSE_FAILED");
  // The re-ask belongs to the same run, so "parsing" appears twice but "starting" and "done" once.
  EXPECT_EQ(phases(false), (std::vector<std::string>{"starting", "parsing", "parsing", "done"}));
  bool asked_again = false;
  for (const auto& event : progress()) {
    // Events without a message yield an empty string here instead of throwing.
    asked_again |= event.value("message", "") == "답을 해석하지 못해 한 번 더 요청하는 중";
  }
  EXPECT_TRUE(asked_again);
  EXPECT_EQ(log_lines().back().at("errorCode"), "PARSE_FAILED");
  EXPECT_TRUE(pending_files().empty());

  // A text request is called once, and an answer without markers is taken whole.
  calls = 0;
  // Takes effect for the next run without rebuilding anything, as the provider reads the script
  // through a pointer.
  run_script_ = [&](const ai::RunRequest&, const ai::RunOptions&,
                    std::stop_token) -> Result<ai::RunOutput, ai::AiError> {
    ++calls;
    return ai::RunOutput{"표식 없는 답", std::nullopt, 0};
  };
  // Chosen before the request is prepared, because the model belongs to the request.
  change_settings([](json& s) { s["ai"]["models"] = {{"claude-cli", "chosen-model"}}; });
  const std::string text_id = prepare("claude-cli").at("requestId");
  const auto plain = ok("ai_run", {{"requestId", text_id}});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(plain.at("warnings").at(0).at("code"), "ACCEPTED_WITHOUT_MARKERS");
  // The provider reported no model: the result and the line name the request's own.
  EXPECT_EQ(plain.at("model"), "chosen-model");
  EXPECT_EQ(log_lines().back().at("status"), "completed");
  EXPECT_EQ(log_lines().back().at("model"), "chosen-model");
}

// Sentences that open with a name spaced after its two-syllable surname repeat their first word,
// the surname: the check line that would quote it alone stays out of the critique, whose masking
// could not recognise it.
TEST_F(AiRunTest, TheCritiquesCheckLinesQuoteNoPieceOfAName) {
  const std::string namgung = student("남궁민서", 3);
  note(namgung, "club", "부원 모집");
  json sentences = json::array();
  // Split at the space, all three sentences begin with 남궁, which is the repetition the check looks
  // for.
  for (const char* text : {"남궁 민서는 부원을 모음.", "남궁 민서는 회의를 이끎.",
                           "남궁 민서는 발표함."}) {
    sentences.push_back({{"text", text}, {"evidence", {"E1"}}});
  }
  json critique = {{"studentId", namgung}, {"sectionKey", "club"}, {"providerId", "codex-cli"},
                   {"evidenceNoteIds", json::array()},
                   {"candidate", {{"focus", "f"}, {"skeleton", "A"}, {"sentences", sentences},
                                  {"insufficient", false}}}};
  const auto prepared = ok("ai_critique_prepare", {{"input", critique}});
  const std::string preview = prepared.at("scrubbedPreview");
  // Proves that the check section is there at all; without it, the missing surname below would
  // show nothing.
  EXPECT_NE(preview.find("[자동 검사 결과]"), std::string::npos) << preview;
  // Searches the whole preview, so it covers the masked sentences as well as the check lines.
  EXPECT_EQ(preview.find("남궁"), std::string::npos) << preview;
}

// An e-mail address in a sentence is masked whole, but the check of English words would quote
// its pieces (「minseo」, 「park」): those lines stay out of the critique too, written plainly or
// spaced around the @ and the dots.
TEST_F(AiRunTest, TheCritiquesCheckLinesQuoteNoWordOfAnAddress) {
  const std::string park = student("박민서", 4);
  note(park, "club", "부원 모집");
  for (const char* text : {"박민서는 minseo.park@school.kr 로 알림.",
                           "박민서는 minseo . park @ school . kr 로 알림."}) {
    // Names the spelling being tried when an expectation in the loop fails.
    SCOPED_TRACE(text);
    json sentences = json::array({{{"text", text}, {"evidence", {"E1"}}}});
    json critique = {
        {"studentId", park},
        {"sectionKey", "club"},
        {"providerId", "codex-cli"},
        {"evidenceNoteIds", json::array()},
        {"candidate",
         {{"focus", "f"}, {"skeleton", "A"}, {"sentences", sentences}, {"insufficient", false}}}};
    const std::string preview =
        ok("ai_critique_prepare", {{"input", critique}}).at("scrubbedPreview");
    // Covers both the words of the address and the student's name, in full and without the
    // surname.
    for (const char* piece : {"minseo", "park", "박민서", "민서"}) {
      EXPECT_EQ(preview.find(piece), std::string::npos) << piece << "\n" << preview;
    }
  }
}

TEST_F(AiRunTest, CancellingARunEndsItOnceAndKeepsTheRequest) {
  const std::string id = prepare("codex-cli").at("requestId");
  std::promise<void> entered_promise;
  std::future<void> entered = entered_promise.get_future();
  // True for the first run only. The later run must skip the blocking branch, also because setting
  // the promise a second time would throw.
  std::atomic<bool> block = true;
  // The run ends only once both cancels were made, so the second one meets it still running
  // (a cancel after the run has ended is a cancel of the prepared request itself).
  std::atomic<bool> both_cancels_made = false;
  run_script_ = [&](const ai::RunRequest& request, const ai::RunOptions&,
                    std::stop_token stop) -> Result<ai::RunOutput, ai::AiError> {
    if (block) {
      // Tells the test that the run is inside the provider, so the commands that follow are sure
      // to meet it running.
      entered_promise.set_value();
      while (!stop.stop_requested() || !both_cancels_made) std::this_thread::sleep_for(5ms);
      return fail(ai::plain_ai_error(ai::AiErrorCode::kCancelled, "요청을 멈췄습니다."));
    }
    return ai::RunOutput{enveloped(request.nonce, "글"), std::nullopt, 0};
  };
  // Started without waiting, since the run cannot end until this thread has made both cancels.
  auto running = harness_->start("main", "ai_run", {{"requestId", id}});
  // Should the run be refused before it reaches the script, the failure message shows its reply.
  ASSERT_EQ(entered.wait_for(10s), std::future_status::ready) << running.get().json();
  const auto twice = refused("ai_run", {{"requestId", id}});
  EXPECT_EQ(twice.at("message"), "이 요청은 이미 실행 중입니다.");
  // An unrelated command is still answered while the run is blocked.
  EXPECT_TRUE(harness_->invoke("main", "settings_get").ok());
  // Both cancels succeed with null: cancelling a run that is already stopping is not an error.
  EXPECT_EQ(ok("ai_cancel", {{"requestId", id}}), nullptr);
  EXPECT_EQ(ok("ai_cancel", {{"requestId", id}}), nullptr);
  both_cancels_made = true;
  const auto reply = running.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(json::parse(reply.json()).at("code"), "CANCELLED");

  std::size_t cancelled_events = 0;
  for (const auto& event : progress()) {
    if (event.at("phase") == "cancelled") {
      ++cancelled_events;
      EXPECT_EQ(event.at("message"), "요청을 멈췄습니다.");
    }
  }
  // Two cancels were made, but the run ends once, so there is one event and, below, one log line.
  EXPECT_EQ(cancelled_events, 1u);
  std::size_t cancelled_lines = 0;
  for (const auto& line : log_lines()) {
    if (line.at("status") == "cancelled") {
      ++cancelled_lines;
      EXPECT_TRUE(line.contains("durationMs"));
    }
  }
  EXPECT_EQ(cancelled_lines, 1u);
  // Unlike completion, cancelling a run keeps the prepared request, so the same id can be run
  // again below.
  EXPECT_EQ(pending_files().size(), 1u);

  // Lets the script answer at once on the second try.
  block = false;
  EXPECT_TRUE(harness_->invoke("main", "ai_run", {{"requestId", id}}).ok());
}

TEST_F(AiRunTest, TwoBlockedRunsStallNeitherCancelNorSettings) {
  const std::string first = prepare("codex-cli").at("requestId");
  const std::string second = prepare("claude-cli").at("requestId");
  // Prepared but not run: it gives the test something to cancel that neither blocked run is
  // holding.
  const std::string third = prepare("codex-cli").at("requestId");
  std::atomic<int> entered = 0;
  std::promise<void> release;
  // Shared, because both runs wait on the same release and a plain future is not meant for several
  // waiters.
  std::shared_future<void> released = release.get_future().share();
  run_script_ = [&](const ai::RunRequest& request, const ai::RunOptions& options,
                    std::stop_token stop) -> Result<ai::RunOutput, ai::AiError> {
    ++entered;
    // Wakes every 5 ms to look at both ways out: the release, which leads to a normal answer, and
    // the stop request, which leads to a cancelled one.
    while (released.wait_for(5ms) != std::future_status::ready) {
      if (stop.stop_requested()) {
        return fail(ai::plain_ai_error(ai::AiErrorCode::kCancelled, "요청을 멈췄습니다."));
      }
    }
    (void)options;
    return ai::RunOutput{enveloped(request.nonce, "글"), std::nullopt, 0};
  };
  auto run1 = harness_->start("main", "ai_run", {{"requestId", first}});
  auto run2 = harness_->start("main", "ai_run", {{"requestId", second}});
  // Waits at most 400 × 5 ms, about two seconds, for both runs to enter the script.
  for (int i = 0; i < 400 && entered < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(entered, 2);
  // A second run of a running id is refused; the run it met completes below.
  EXPECT_EQ(refused("ai_run", {{"requestId", second}}).at("message"), "이 요청은 이미 실행 중입니다.");

  // Started in the background with a time limit, so that a command stuck behind the blocked runs
  // shows up as a failed wait.
  auto cancel = harness_->start("main", "ai_cancel", {{"requestId", third}});
  auto settings = harness_->start("main", "settings_get");
  ASSERT_EQ(cancel.wait_for(2s), std::future_status::ready);
  ASSERT_EQ(settings.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(cancel.get().ok());
  EXPECT_TRUE(settings.get().ok());

  EXPECT_EQ(ok("ai_cancel", {{"requestId", first}}), nullptr);
  const auto ended = run1.get();
  EXPECT_EQ(json::parse(ended.json()).at("code"), "CANCELLED");
  // The second run is still waiting after the first was cancelled: a cancel reaches only the id it
  // names.
  EXPECT_EQ(run2.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(run2.get().ok());
}

TEST_F(AiRunTest, RefusalsBeforeTheRunSendAndLogNothing) {
  run_script_ = [](const ai::RunRequest& request, const ai::RunOptions&,
                   std::stop_token) -> Result<ai::RunOutput, ai::AiError> {
    return ai::RunOutput{enveloped(request.nonce, "글"), std::nullopt, 0};
  };
  // Preparing accounts for the one log line and the one pending file counted at the end; the
  // refusals below must add to neither.
  const std::string clip = prepare("clipboard").at("requestId");
  EXPECT_EQ(refused("ai_run", {{"requestId", clip}}).at("message"),
            "이 요청은 「실행」 방식이 아닙니다(복사·붙이기 요청입니다).");
  // An unknown id gets the same code as a request that has already been completed.
  EXPECT_EQ(refused("ai_run", {{"requestId", "nobody"}}).at("code"), "REQUEST_EXPIRED");
  // Missing arguments are refused with a plain sentence, not with an AI error object.
  EXPECT_TRUE(refused("ai_run", json::object()).is_string());
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(log_lines().size(), 1u);
  EXPECT_EQ(pending_files().size(), 1u);
}

TEST_F(AiRunTest, TheProviderGetsThePendingTextsAndAtLeastTenSeconds) {
  run_script_ = [&](const ai::RunRequest& request, const ai::RunOptions& options,
                    std::stop_token) -> Result<ai::RunOutput, ai::AiError> {
    std::lock_guard lock(mu_);
    sent_.push_back(request);
    options_.push_back(options);
    return ai::RunOutput{enveloped(request.nonce, "글"), std::nullopt, 0};
  };
  // The HTTP providers keep the template's system text apart from the prompt.
  const std::string id = prepare("gemini-api").at("requestId");
  ASSERT_EQ(pending_files().size(), 1u);
  // Read before the run, since completing it deletes the file.
  std::ifstream in(harness_->state().paths().ai_pending_dir / pending_files()[0]);
  const json pending = json::parse(in);
  ASSERT_TRUE(pending.contains("systemPrompt"));
  // The settings command refuses a time limit under 10 s; a hand-edited settings.json loads it.
  harness_->store().write()->settings.ai.timeout_sec = 3;
  ok("ai_run", {{"requestId", id}});
  std::lock_guard lock(mu_);
  ASSERT_EQ(sent_.size(), 1u);
  // The request carries the masked prompt, the nonce and the system text as separate fields, each
  // equal to what was stored when it was prepared.
  EXPECT_EQ(sent_[0].prompt, pending.at("scrubbedPrompt"));
  EXPECT_EQ(sent_[0].nonce, pending.at("nonce"));
  EXPECT_EQ(sent_[0].system_prompt, pending.at("systemPrompt").get<std::string>());
  // The stored 3 seconds are raised to the minimum of 10 when the run starts.
  EXPECT_EQ(options_[0].timeout, std::chrono::seconds(10));
}

TEST_F(AiRunTest, AnUnusableWorkFolderStopsTheToolRunsBeforeAnything) {
  run_script_ = [](const ai::RunRequest& request, const ai::RunOptions&,
                   std::stop_token) -> Result<ai::RunOutput, ai::AiError> {
    return ai::RunOutput{enveloped(request.nonce, "글"), std::nullopt, 0};
  };
  const std::string claude = prepare("claude-cli").at("requestId");
  const std::string codex = prepare("codex-cli").at("requestId");
  const std::string gemini = prepare("gemini-api").at("requestId");
  // Counted after the three prepares, so any difference later comes from the runs alone.
  const std::size_t lines = log_lines().size();
  // The folder is gone, and no base folder is configured to choose another one in.
  std::filesystem::remove_all(harness_->state().paths().ai_work_dir);
  // Both command-line providers depend on the work folder, so each is refused on its own account.
  for (const std::string& id : {claude, codex}) {
    const auto stopped = refused("ai_run", {{"requestId", id}});
    EXPECT_EQ(stopped.at("code"), "PROCESS_FAILED");
    EXPECT_THAT(stopped.at("message").get<std::string>(),
                ::testing::HasSubstr("이 Linux 계정만 쓰는 폴더로"));
  }
  // Not even a "starting" event was sent: the folder is checked before the run is announced.
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(log_lines().size(), lines);
  // All three requests survive the refusals and can still be run once the folder is usable.
  EXPECT_EQ(pending_files().size(), 3u);
  // An HTTP API uses no tool and no folder: its run is not held up by the folder.
  EXPECT_TRUE(harness_->invoke("main", "ai_run", {{"requestId", gemini}}).ok());
}

TEST_F(AiRunTest, OnlyTheOpenAiCompatibleProviderGetsTheTrimmedBaseUrl) {
  std::vector<std::optional<std::string>> urls;
  run_script_ = [&](const ai::RunRequest& request, const ai::RunOptions& options,
                    std::stop_token) -> Result<ai::RunOutput, ai::AiError> {
    // Records one entry per run, in order, with an empty optional where no base address was handed
    // over.
    urls.push_back(options.base_url);
    return ai::RunOutput{enveloped(request.nonce, "글"), std::nullopt, 0};
  };
  // The spaces at both ends are there to be trimmed; the first recorded value must come without
  // them.
  change_settings([](json& s) { s["ai"]["openaiCompatBaseUrl"] = "  http://127.0.0.1:9/v1  "; });
  ok("ai_run", {{"requestId", prepare("openai-compat").at("requestId")}});
  // Run while the setting is filled in, so the empty value recorded here is due to the provider
  // and not to the setting.
  ok("ai_run", {{"requestId", prepare("gemini-api").at("requestId")}});
  // Spaces alone trim down to nothing, which counts as no address: the provider gets an empty
  // optional, not an empty string.
  change_settings([](json& s) { s["ai"]["openaiCompatBaseUrl"] = "   "; });
  ok("ai_run", {{"requestId", prepare("openai-compat").at("requestId")}});
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0], "http://127.0.0.1:9/v1");
  EXPECT_FALSE(urls[1]);
  EXPECT_FALSE(urls[2]);
}

}  // namespace
}  // namespace mireudam::commands::test
