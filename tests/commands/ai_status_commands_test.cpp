// ai_provider_status, ai_usage_refresh and ai_usage_check_claude through the real dispatcher:
// the status cache and its forgetting, the list's JSON, the Codex and OpenRouter readings of the
// default provider with their one-a-minute throttle, and the Claude Code usage run against the
// fake tool. Providers are scripted stand-ins unless a test asks for the real one of a kind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "commands/ai_provider_world.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/openai_compat.h"
#include "providers/internal/process_runner.h"
#include "providers/internal/usage_store.h"
#include "providers/launch_policy.h"
#include "support/fake_ai_server.h"
#include "support/process_probe.h"
#include "util/base64.h"

namespace mireudam::commands::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using storage::ProviderId;
using namespace std::chrono_literals;

// Drives the status and usage commands and checks both what they answer and how often they reach a
// provider. answers_ scripts a provider's status, real_ selects the kinds that run real provider
// code against a fake tool or local server, and asked_ counts status checks. Tests set these up
// before the first command, because later answers can come from the cache. Throttle tests move
// steady_ and compare run counts, and usage_file() reads back what was stored. ProviderWorld is
// the first base, so it exists before AiCommandTest receives the callback and &connect_.
class AiStatusCommandsTest : protected ProviderWorld, public AiCommandTest {
 protected:
  AiStatusCommandsTest()
      : AiCommandTest(
            false, [this](ai::AiRuntimeServices& services) { configure(services); }, &connect_) {
    // Indexing inserts an entry for each provider up front, so asked() also reports one that has
    // not been asked yet.
    for (const ProviderId id : kAll) asked_[id];
  }

  static std::vector<std::string> ids(const ordered_json& list) {
    std::vector<std::string> out;
    for (const auto& status : list) out.push_back(status.at("id"));
    return out;
  }
  // Copies the counters into plain ints, a snapshot that compares directly with a literal map and
  // does not move with later checks.
  std::map<ProviderId, int> asked() {
    std::map<ProviderId, int> out;
    for (auto& [id, count] : asked_) out[id] = count;
    return out;
  }
  // ADD_FAILURE does not stop the test, so a missing id yields a null value. A caller's at() on it
  // then throws, which ends the test instead of comparing against nothing.
  ordered_json status_of(const ordered_json& list, const std::string& id) {
    for (const auto& status : list) {
      if (status.at("id") == id) return status;
    }
    ADD_FAILURE() << id << " missing";
    return nullptr;
  }
  // A file that does not exist reads as empty text and becomes a null JSON value. contains() on
  // null is false, so a test can ask whether a provider was recorded without first checking that
  // the file exists.
  json usage_file() {
    std::ifstream in(harness_->root() / "data" / "ai-usage.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().empty() ? json() : json::parse(text.str());
  }

  static constexpr ProviderId kAll[] = {ProviderId::kClipboard, ProviderId::kClaudeCli,
                                        ProviderId::kCodexCli, ProviderId::kOpenaiCompat,
                                        ProviderId::kGeminiApi};
};

TEST_F(AiStatusCommandsTest, TheCacheAnswersUntilAProviderIsForgottenOrRefreshed) {
  const std::vector<std::string> order = {"clipboard", "claude-cli", "codex-cli", "openai-compat",
                                          "gemini-api"};
  EXPECT_EQ(ids(ok("ai_provider_status", {{"refresh", false}})), order);
  const std::map<ProviderId, int> once = {{ProviderId::kClipboard, 1}, {ProviderId::kClaudeCli, 1},
                                          {ProviderId::kCodexCli, 1}, {ProviderId::kOpenaiCompat, 1},
                                          {ProviderId::kGeminiApi, 1}};
  EXPECT_EQ(asked(), once);
  EXPECT_EQ(ids(ok("ai_provider_status", {{"refresh", false}})), order);
  EXPECT_EQ(asked(), once);

  auto runtime = harness_->state().ai_runtime_slot().get();
  ASSERT_TRUE(runtime);
  // Only the forgotten provider loses its cached status. The next list asks Codex a second time
  // while the other four stay at 1.
  runtime->forget_provider_status(ProviderId::kCodexCli);
  ok("ai_provider_status", {{"refresh", false}});
  std::map<ProviderId, int> expected = once;
  expected[ProviderId::kCodexCli] = 2;
  EXPECT_EQ(asked(), expected);

  ok("ai_provider_status", {{"refresh", true}});
  // A refresh asks all five whatever is cached, so Codex goes from 2 to 3 and the others from 1 to
  // 2.
  for (auto& [id, count] : expected) ++count;
  EXPECT_EQ(asked(), expected);

  // A refresh argument that is missing or not a boolean is refused before anything is asked.
  EXPECT_TRUE(refused("ai_provider_status", json::object()).is_string());
  EXPECT_TRUE(refused("ai_provider_status", {{"refresh", "yes"}}).is_string());
  EXPECT_EQ(asked(), expected);
}

TEST_F(AiStatusCommandsTest, AFailingProviderIsLeftOutAndLogged) {
  // The exception must cost only this provider's entry: the other four keep their order and the
  // command still succeeds.
  answers_[ProviderId::kCodexCli] = [](ai::ProviderStatus) -> ai::ProviderStatus {
    throw std::runtime_error("probe crashed");
  };
  log::ScopedCapture capture;
  EXPECT_EQ(ids(ok("ai_provider_status", {{"refresh", true}})),
            (std::vector<std::string>{"clipboard", "claude-cli", "openai-compat", "gemini-api"}));
  EXPECT_TRUE(capture.contains("제공자 상태 확인 작업이 실패했습니다: probe crashed"));
}

TEST_F(AiStatusCommandsTest, TheListIsWrittenInTheRecordShape) {
  // Empty and absent differ in the output. An empty model list is written as "models":[], while
  // the unset reset time and the unset credit limit leave out their keys. Credits of 5, nothing
  // and 7 therefore give usedCents and remainingCents without limitCents.
  answers_[ProviderId::kClaudeCli] = [](ai::ProviderStatus status) {
    status.models = std::vector<ai::ModelInfo>{};
    status.usage = ai::ProviderUsage{{ai::UsageWindow{300, 12, std::nullopt}},
                                     ai::UsageCredits{5, std::nullopt, 7},
                                     "2026-03-10T00:00:00.000Z"};
    return status;
  };
  answers_[ProviderId::kCodexCli] = [](ai::ProviderStatus status) {
    status.models = std::vector<ai::ModelInfo>{{"gpt-5", "GPT-5", false, std::nullopt, {}}};
    // A problem does not clear the rest of the status: installed, loggedIn and the models are
    // still written beside it.
    status.problem = ai::ProviderProblem{
        ai::plain_ai_error(ai::AiErrorCode::kNotLoggedIn, "로그인해 주세요"), {}, std::nullopt,
        std::nullopt};
    return status;
  };
  answers_[ProviderId::kGeminiApi] = [](ai::ProviderStatus status) {
    status.usage = ai::ProviderUsage{{}, ai::UsageCredits{1, 10, 9}, "2026-03-10T00:00:00.000Z"};
    return status;
  };
  // Nothing is cached yet, so a call without refresh still asks the scripted providers.
  const auto list = ok("ai_provider_status", {{"refresh", false}});
  // Every credit figure, in its order; no windows means no windows key.
  EXPECT_EQ(status_of(list, "gemini-api").at("usage").dump(),
            R"({"credits":{"usedCents":1,"limitCents":10,"remainingCents":9},)"
            R"("checkedAt":"2026-03-10T00:00:00.000Z"})");
  // The list is ordered JSON, so comparing dumps fixes the order of the keys as well as their
  // values.
  EXPECT_EQ(status_of(list, "claude-cli").dump(),
            R"x({"id":"claude-cli","name":"Claude Code (본인 구독 로그인)","mode":"sync","installed":true,)x"
            R"("loggedIn":true,"models":[],"checkedAt":"2026-03-10T00:00:00.000Z",)"
            R"("usage":{"windows":[{"minutes":300,"usedPercent":12}],)"
            R"("credits":{"usedCents":5,"remainingCents":7},"checkedAt":"2026-03-10T00:00:00.000Z"},)"
            R"("readsImages":true})");
  EXPECT_EQ(status_of(list, "codex-cli").dump(),
            R"x({"id":"codex-cli","name":"Codex CLI (ChatGPT 로그인)","mode":"sync","installed":true,"loggedIn":true,)x"
            R"("models":[{"id":"gpt-5","label":"GPT-5","free":false}],)"
            R"("checkedAt":"2026-03-10T00:00:00.000Z","problem":{"code":"NOT_LOGGED_IN",)"
            R"("message":"로그인해 주세요","retryable":false,"helpSteps":[]},"readsImages":true})");
  const auto clipboard = status_of(list, "clipboard");
  EXPECT_EQ(clipboard.at("readsImages"), false);
  EXPECT_TRUE(clipboard.contains("imageNote"));
  for (const auto& status : list) {
    // Checks each status's top-level keys: a value that is not set must be left out, not written
    // as null.
    for (const auto& [key, value] : status.items()) EXPECT_FALSE(value.is_null()) << key;
  }
}

// A runtime whose built-in manifest is damaged.
class BrokenRuntimeTest : public AiCommandTest {
 protected:
  BrokenRuntimeTest() : AiCommandTest(true) {}
};

TEST_F(BrokenRuntimeTest, EveryStatusCommandAnswersTheBuildError) {
  for (const char* name : {"ai_provider_status", "ai_usage_refresh", "ai_usage_check_claude"}) {
    SCOPED_TRACE(name);
    // ai_provider_status refuses a call without refresh, so the argument is passed to all three.
    // That way the refusal comes from the runtime and not from the arguments.
    const auto error = refused(name, {{"refresh", false}});
    // A bad argument is refused with a plain string, so requiring an object tells the build error
    // apart from that case.
    ASSERT_TRUE(error.is_object());
    EXPECT_TRUE(error.contains("code"));
    EXPECT_TRUE(error.contains("message"));
  }
}

// --- ai_usage_refresh -------------------------------------------------------------------------

const std::string kCodexProbes =
    "case --version\nout codex-cli 0.50.1\ncase login status\nout Logged in using ChatGPT\n"
    "case features list\nout sqlite stable true\n";

// An app-server conversation answering `plan`, one rate-limit window and `models` (JSON array).
std::string codex_app_server(const std::string& plan, const std::string& models) {
  // The script reads one line before it answers id 1 and four more before it answers ids 2 to 4,
  // so the client must send everything before it waits for the account, limits and models. plan is
  // put between quotes here, but models is pasted as it stands and must already be a JSON array.
  return "case app-server\nread-line\nout {\"id\":1,\"result\":{}}\nread-line\nread-line\n"
         "read-line\nread-line\n"
         "out {\"id\":2,\"result\":{\"account\":{\"type\":\"chatgpt\",\"planType\":\"" + plan + "\"}}}\n"
         "out {\"id\":3,\"result\":{\"rateLimits\":{\"secondary\":{\"usedPercent\":30,"
         "\"windowDurationMins\":10080}}}}\n"
         "out {\"id\":4,\"result\":{\"data\":" + models + "}}\n";
}

class AiUsageRefreshTest : public AiStatusCommandsTest {
 protected:
  void default_provider(const std::string& id) {
    change_settings([&](json& s) { s["ai"]["defaultProvider"] = id; });
  }
  // Counts the fake tool's recorded app-server calls, whether a status check or a usage refresh
  // made them. Tests therefore take a baseline and compare differences.
  std::size_t app_server_runs() { return calls_starting("codex", "app-server").size(); }
};

TEST_F(AiUsageRefreshTest, OnlyAConnectedCodexOrKeyedDefaultIsRefreshed) {
  real_ = {ProviderId::kCodexCli};
  install("codex", kCodexProbes + codex_app_server("plus", "[]"));
  // Codex is the default but not cached yet: nothing is fetched, though the list then asks it.
  default_provider("codex-cli");
  // The refresh step looks at the cache before the list is built, so an uncached Codex gets no
  // reading from it. Building the list then checks Codex for the first time, which accounts for
  // the single run.
  ok("ai_usage_refresh", json::object());
  const std::size_t after_first_list = app_server_runs();
  EXPECT_EQ(after_first_list, 1u) << "the status check's own reading only";
  for (const char* other : {"clipboard", "claude-cli", "gemini-api"}) {
    SCOPED_TRACE(other);
    default_provider(other);
    EXPECT_EQ(ok("ai_usage_refresh", json::object()).size(), 5u);
    // Codex is cached by now and no longer the default, so neither the refresh nor the list may
    // start it again.
    EXPECT_EQ(app_server_runs(), after_first_list);
  }
}

TEST_F(AiUsageRefreshTest, CodexReadingsGoIntoTheCacheAndTheUsageFileOnceAMinute) {
  real_ = {ProviderId::kCodexCli};
  const std::string models = R"([{"model":"gpt-5","displayName":"GPT-5"}])";
  install("codex", kCodexProbes + codex_app_server("plus", models));
  default_provider("codex-cli");
  // Fills the cache first, since a refresh skips a provider that has no cached status. This also
  // caches gpt-5, which the empty model lists below must not erase.
  ok("ai_provider_status", {{"refresh", false}});
  ASSERT_EQ(app_server_runs(), 1u);

  struct Case {
    const char* plan;
    const char* models;
    bool free;
  } const kCases[] = {{"Free", "[]", true}, {"FREE", "[]", true}, {"Pro", "[]", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.plan);
    // Replaces the fake tool's script, so the next run reports this case's plan.
    install("codex", kCodexProbes + codex_app_server(c.plan, c.models));
    // Steps past the one-minute limit. From the second case on, the previous reading is 71 seconds
    // old: 10 from the end of the last round plus 61.
    advance_steady(61s);
    const std::size_t before = app_server_runs();
    const auto codex = status_of(ok("ai_usage_refresh", json::object()), "codex-cli");
    EXPECT_EQ(app_server_runs(), before + 1);
    EXPECT_EQ(codex.at("free"), c.free);
    // An empty model list leaves the cached models.
    ASSERT_EQ(codex.at("models").size(), 1u);
    EXPECT_EQ(codex.at("models")[0].at("id"), "gpt-5");
    EXPECT_EQ(codex.at("usage").at("windows")[0].at("usedPercent"), 30);
    // The 30 percent comes from the scripted rate-limit window and has to reach the stored file as
    // well as the answer.
    EXPECT_EQ(usage_file().at("codex-cli").at("usage").at("windows")[0].at("usedPercent"), 30);

    // Ten seconds later nothing is fetched.
    advance_steady(10s);
    ok("ai_usage_refresh", json::object());
    EXPECT_EQ(app_server_runs(), before + 1);
  }

  // A failed reading is logged, still counts for the throttle, and the statuses are answered.
  install("codex", kCodexProbes + "case app-server\nerr no server\nexit 2\n");
  advance_steady(61s);
  log::ScopedCapture capture;
  const std::size_t before = app_server_runs();
  EXPECT_EQ(ok("ai_usage_refresh", json::object()).size(), 5u);
  EXPECT_EQ(app_server_runs(), before + 1);
  EXPECT_TRUE(capture.contains("Codex 요금제 확인 불가"));
  EXPECT_TRUE(capture.contains("no server"));
  // Only 30 seconds have passed since the failed attempt, so the count stays at before + 1.
  // Without throttling failures, a broken tool would be started on each refresh.
  advance_steady(30s);
  ok("ai_usage_refresh", json::object());
  EXPECT_EQ(app_server_runs(), before + 1);
}

TEST_F(AiUsageRefreshTest, AClockSetBackCountsAsARecentCheck) {
  real_ = {ProviderId::kCodexCli};
  install("codex", kCodexProbes + codex_app_server("plus", "[]"));
  default_provider("codex-cli");
  ok("ai_provider_status", {{"refresh", false}});
  ok("ai_usage_refresh", json::object());
  // Taken after both calls, so the baseline holds whatever they ran before the clock moves.
  const std::size_t runs = app_server_runs();
  // steady_ holds raw clock ticks, so ten minutes must be converted to the clock's own unit first.
  // The last check then lies in the future, and the negative elapsed time has to count as less
  // than a minute.
  steady_ -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(10min).count();
  ok("ai_usage_refresh", json::object());
  EXPECT_EQ(app_server_runs(), runs);
}

TEST_F(AiUsageRefreshTest, AnOpenRouterKeyGivesItsTierAndCredit) {
  real_ = {ProviderId::kOpenaiCompat};
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  server.answer(testing::FakeRoute::kModels, testing::reply(200, R"({"data":[]})"));
  ASSERT_TRUE(secrets_.write("openai-compat", "sk-or-test", "test"));
  change_settings([&](json& s) {
    s["ai"]["defaultProvider"] = "openai-compat";
    s["ai"]["openaiCompatBaseUrl"] = server.base_url();
  });
  // Counts only requests to the key route; the comparison adds 1 or 0, so model requests do not
  // disturb the throttle checks.
  auto key_requests = [&] {
    std::size_t n = 0;
    for (const auto& request : server.requests()) n += request.route == testing::FakeRoute::kKey;
    return n;
  };
  server.answer(testing::FakeRoute::kKey,
                testing::reply(200, R"({"data":{"is_free_tier":false,"usage":1.5}})"));
  ok("ai_provider_status", {{"refresh", false}});
  // Baseline after the status check, so the test does not depend on how many key requests that
  // check makes.
  const std::size_t after_status = key_requests();

  struct Case {
    const char* body;
    const char* plan;
    bool free;
  } const kCases[] = {
      {R"({"data":{"is_free_tier":true,"usage":0.25,"limit":10,"limit_remaining":9.75}})", "free", true},
      {R"({"data":{"is_free_tier":false,"usage":2}})", "paid", false},
  };
  std::size_t expected = after_status;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.plan);
    server.answer(testing::FakeRoute::kKey, testing::reply(200, c.body));
    advance_steady(61s);
    const auto status = status_of(ok("ai_usage_refresh", json::object()), "openai-compat");
    EXPECT_EQ(key_requests(), ++expected);
    EXPECT_EQ(status.at("plan"), c.plan);
    EXPECT_EQ(status.at("free"), c.free);
    EXPECT_TRUE(status.at("usage").contains("credits"));
    EXPECT_EQ(usage_file().at("openai-compat").at("plan"), c.plan);
  }
  // The provider's own record took the reading too: a status asked without refresh shows it.
  auto runtime = harness_->state().ai_runtime_slot().get();
  // Drops the cached status, so the next list has to ask the provider itself and cannot repeat the
  // refreshed entry.
  runtime->forget_provider_status(ProviderId::kOpenaiCompat);
  const auto again = status_of(ok("ai_provider_status", {{"refresh", false}}), "openai-compat");
  EXPECT_EQ(again.at("plan"), "paid");
  advance_steady(10s);
  ok("ai_usage_refresh", json::object());
  // The count also covers the status asked after the forget. That call must have used the
  // provider's recorded reading, and the refresh ten seconds later is throttled, so neither adds a
  // key request.
  EXPECT_EQ(key_requests(), expected);
}

// --- ai_usage_check_claude --------------------------------------------------------------------

const std::string kClaudeProbes =
    "case --version\nout 2.1.3 (Claude Code)\n"
    "case auth status --json\nout {\"loggedIn\":true,\"email\":\"a@b\",\"subscriptionType\":\"max\"}\n";
// Utilization is a fraction, so 0.42 becomes 42 percent and 0.1 becomes 10. The two windows are
// reported as 300 and 10080 minutes, and the second has no reset time. The text ends without a
// newline, which the scripts add themselves.
const std::string kRateLimitLine =
    R"(out {"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{)"
    R"("five_hour":{"utilization":0.42,"resetsAt":1773118800},)"
    R"("seven_day":{"utilization":0.1}}}})";

class AiUsageClaudeTest : public AiStatusCommandsTest {
 protected:
  AiUsageClaudeTest() { real_ = {ProviderId::kClaudeCli}; }
  std::vector<json> usage_runs() { return calls_starting("claude", "-p"); }
  // Lists what is left in the ai-work folder; a finished check must leave it empty, whether it
  // succeeded or failed. The iterator throws if the folder itself does not exist.
  std::vector<std::string> runs_left() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(harness_->root() / "ai-work")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Path of a marker that the fake tool records after its sleep, so the file shows that the tool
  // was allowed to run on.
  fs::path after_sleep() const { return tools_.path() / "slept"; }
};

TEST_F(AiUsageClaudeTest, TheFirstRateLimitEventEndsTheRunAndIsRecorded) {
  // The event is printed before a 20-second sleep, so the command has to act on the line as it
  // arrives and not wait for the tool to exit. log comes before the sleep to have the call on
  // record even though the tool is ended early.
  install("claude", kClaudeProbes + "case -p\nread-stdin\nlog\n"
                    "out {\"type\":\"system\",\"subtype\":\"init\"}\n" + kRateLimitLine +
                    "\nsleep 20000\nrecord " + after_sleep().string() + "\n");
  ok("ai_provider_status", {{"refresh", false}});
  const auto list = ok("ai_usage_check_claude", json::object());

  const auto runs = usage_runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string> argv = runs[0].at("argv");
  // The first element is the program itself, so the comparison starts at the second.
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose",
                                      "--restricted", "--tools", "", "--strict-mcp-config",
                                      "--no-session-persistence", "--permission-prompts", "none",
                                      "--model", "haiku"}));
  // The recorded input is base64. If it cannot be decoded, the empty fallback fails the
  // comparison.
  EXPECT_EQ(util::base64_decode(runs[0].at("stdin").get<std::string>()).value_or(""), "확인");
  // The tool was ended, not left to finish its sleep.
  const auto tool = testing::process_state(runs[0].at("pid").get<int>());
  // No state means the process is gone, and Z means it has exited but has not been reaped. Both
  // count as ended.
  EXPECT_TRUE(!tool || *tool == 'Z');
  EXPECT_FALSE(fs::exists(after_sleep()));

  const auto claude = status_of(list, "claude-cli");
  ASSERT_TRUE(claude.contains("usage"));
  EXPECT_EQ(claude.at("usage").at("windows").dump(),
            R"([{"minutes":300,"usedPercent":42,"resetsAt":"2026-03-10T05:00:00.000Z"},)"
            R"({"minutes":10080,"usedPercent":10}])");
  // The plan comes from the subscriptionType of the login probe, not from the rate-limit event, so
  // the record joins two sources.
  EXPECT_EQ(usage_file().at("claude-cli").at("plan"), "max");
  EXPECT_EQ(usage_file().at("claude-cli").at("usage").at("windows").size(), 2u);
  EXPECT_TRUE(runs_left().empty());
}

TEST_F(AiUsageClaudeTest, NoEventIsATimeoutAndTheNextMinuteRunsNothing) {
  // The error text is 가 plus 450 letters, 451 characters in all. The detail keeps 400 of them,
  // which is 가 and 399 letters. As 가 takes three bytes in UTF-8, the cut is counted in characters
  // and does not split one.
  const std::string noise(450, 'e');
  install("claude", kClaudeProbes + "case -p\nread-stdin\nout {\"type\":\"system\"}\n"
                    "out {\"type\":\"result\",\"result\":\"ok\"}\nerr 가" + noise + "\n");
  const auto error = refused("ai_usage_check_claude", json::object());
  // The tool finishes with a normal result line, yet without a rate-limit event the check still
  // reports TIMEOUT.
  EXPECT_EQ(error.at("code"), "TIMEOUT");
  EXPECT_EQ(error.at("message"), "지금은 확인할 수 없어요.");
  EXPECT_EQ(error.at("retryable"), true);
  EXPECT_FALSE(error.contains("action"));
  EXPECT_EQ(error.at("detail"), "가" + std::string(399, 'e'));
  EXPECT_TRUE(runs_left().empty());
  ASSERT_EQ(usage_runs().size(), 1u);

  // Within the minute: no run, no error, even after a failure.
  advance_steady(30s);
  EXPECT_EQ(ok("ai_usage_check_claude", json::object()).size(), 5u);
  EXPECT_EQ(usage_runs().size(), 1u);
  // The failed check must not write an entry that would look like a reading.
  EXPECT_FALSE(usage_file().contains("claude-cli"));
}

TEST_F(AiUsageClaudeTest, TwoChecksAtOnceRunTheToolOnceAndTheListStillAnswers) {
  // The tool holds its answer back long enough for the list to be asked meanwhile.
  install("claude", kClaudeProbes + "case -p\nread-stdin\nlog\nsleep 8000\n" + kRateLimitLine +
                        "\n");
  // Caches the statuses first, so the list asked during the run does not need the busy tool.
  ok("ai_provider_status", {{"refresh", false}});
  auto first = harness_->start("main", "ai_usage_check_claude", json::object());
  auto second = harness_->start("main", "ai_usage_check_claude", json::object());
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Waits in real time, up to 20 seconds, until the tool has logged its call. Only then is it
  // certain that the list below is asked during a run.
  while (usage_runs().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(usage_runs().size(), 1u);
  EXPECT_EQ(ids(ok("ai_provider_status", {{"refresh", false}})).size(), 5u);
  // A command that is still pending after the list has answered proves that the list did not wait
  // for the usage run.
  const bool one_still_runs = first.wait_for(0s) != std::future_status::ready ||
                              second.wait_for(0s) != std::future_status::ready;
  EXPECT_TRUE(one_still_runs);
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(second.get().ok());
  // The earlier count was taken while the tool slept and could miss a later second run. Once both
  // commands have finished, the count is final.
  EXPECT_EQ(usage_runs().size(), 1u);
  EXPECT_EQ(usage_file().at("claude-cli").at("usage").at("windows").size(), 2u);
}

}  // namespace
}  // namespace mireudam::commands::test
