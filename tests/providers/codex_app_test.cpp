// The Codex app-server query: the messages byte for byte, answers in any order, the result
// reading, failures of the conversation and the grace after the last answer, through the real
// runner and the fake tool; and the Codex status that uses it.
#include "providers/internal/codex_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "cli_fixture.h"

namespace mireudam::ai {
namespace {

using namespace std::chrono_literals;
using storage::ProviderId;
using ::testing::IsEmpty;

// The tool is asked for its feature list before the app-server is started, so each script needs
// this section too.
const std::string kFeatures = "case features list\nout sqlite stable true\n";
// Reads the first request and answers it, then reads four more lines: the notification and the
// three queries. The tool answers none of those until all have come, so a client that waited for a
// reply between them would get stuck.
const std::string kReadAll = "read-line\nout {\"id\":1,\"result\":{}}\nread-line\nread-line\nread-line\nread-line\n";
// Model answers (id 4) come before the account (2) and the limits (3). A notification, an id
// nobody asked for and an id written as 1.0 are mixed in and must not disturb the conversation.
const std::string kAnswers =
    "out {\"method\":\"account/updated\",\"params\":{}}\n"
    "out {\"id\":4,\"result\":{\"data\":[{\"model\":\"gpt-5\",\"displayName\":\" GPT-5 \","
    "\"inputModalities\":[\"text\",\"image\"],\"supportedReasoningEfforts\":[{\"reasoningEffort\":\"low\"},"
    "{\"reasoningEffort\":\"minimal\"},{\"reasoningEffort\":\"high\"}]},{\"id\":\"o4\",\"hidden\":true},"
    "{\"model\":\"-x\",\"id\":\"ok\"},{\"id\":\"o3\",\"displayName\":\"" + std::string(41, 'n') + "\"}]}}\n"
    "out {\"id\":9,\"result\":1}\n"
    "out {\"id\":1.0,\"result\":{}}\n"
    "out {\"id\":2,\"result\":{\"account\":{\"type\":\"chatgpt\",\"planType\":\" Pro \"}}}\n"
    "out {\"id\":3,\"result\":{\"rateLimits\":{\"planType\":\"free\",\"primary\":{\"usedPercent\":-1},"
    "\"secondary\":{\"usedPercent\":12.5,\"windowDurationMins\":10080,\"resetsAt\":0}}}}\n";

class CodexAppTest : public testing::CliFixture {
 protected:
  std::unique_ptr<CliProvider> codex() {
    auto p = provider(ProviderId::kCodexCli);
    // Short enough for a test, long enough to measure how long a tool that keeps running is left
    // alone after the last answer.
    p->app_server_grace = 2s;
    return p;
  }
};

TEST_F(CodexAppTest, TheConversationByteForByteAndItsResults) {
  install("codex", kFeatures + "case app-server\n" + kReadAll + kAnswers + "log\nsleep 30000\n");
  const auto started = std::chrono::steady_clock::now();
  auto info = query_codex_app_server(*codex());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(info) << info.error().message << " " << info.error().detail.value_or("");
  // The bound sits 100 ms under the two-second grace to allow for timing slack; the upper bound
  // shows that the tool's long sleep is not waited out.
  EXPECT_GE(took, 1900ms) << "the tool that keeps running is ended after the grace";
  EXPECT_LT(took, 10s);

  const auto calls = this->calls("codex");
  // The first call is the feature list, the second the app-server.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(testing::call_args(calls[1]), codex_app_server_args());
  // A fixed count makes any added or dropped argument show up here.
  EXPECT_EQ(codex_app_server_args().size(), 45u);
  const std::vector<std::string> switched_off{"mcp_sharing"};
  const Args more = codex_app_server_args(switched_off);
  EXPECT_EQ(Args(more.end() - 2, more.end()), (Args{"--disable", "mcp_sharing"}));
  // The check has to be given the same extra features the arguments were built with; on the next
  // line the extra pair is not announced, and the arguments are refused.
  EXPECT_TRUE(check_codex_app_server_args(codex_app_server_args(switched_off), switched_off));
  EXPECT_FALSE(check_codex_app_server_args(codex_app_server_args(switched_off)));
  // The comparison is exact, so key order counts: keys are alphabetical within each object. The
  // notification has no id, and the rate limits request has no params.
  EXPECT_EQ(testing::call_stdin(calls[1]),
            "{\"id\":1,\"method\":\"initialize\",\"params\":{\"capabilities\":null,\"clientInfo\":"
            "{\"name\":\"mireudam\",\"title\":\"미르담\",\"version\":\"0.8.8\"}}}\n"
            "{\"method\":\"initialized\"}\n"
            "{\"id\":2,\"method\":\"account/read\",\"params\":{\"refreshToken\":false}}\n"
            "{\"id\":3,\"method\":\"account/rateLimits/read\"}\n"
            "{\"id\":4,\"method\":\"model/list\",\"params\":{}}\n");
  EXPECT_TRUE(testing::pids_end_within(calls, 6));
  EXPECT_THAT(runs_left(), IsEmpty());

  // The account says " Pro " and the rate limits say "free"; the account wins, and its name is
  // normalized.
  EXPECT_EQ(info->plan, "pro");
  ASSERT_TRUE(info->usage);
  // The primary window has -1 percent and is dropped. The secondary one has 12.5 percent, rounded
  // to 13, and a reset time of 0, which is the start of the Unix epoch.
  EXPECT_EQ(info->usage->windows,
            (std::vector<UsageWindow>{{10080, 13, "1970-01-01T00:00:00.000Z"}}));
  // Four models were sent. The hidden one is left out, and so is the one named "-x", although its
  // id would have been acceptable.
  ASSERT_EQ(info->models.size(), 2u);
  // The display name is trimmed, and the effort "minimal" is dropped from the list.
  EXPECT_EQ(info->models[0], (ModelInfo{"gpt-5", "GPT-5", false, true, {"low", "high"}}));
  // A display name of 41 characters is too long, so the id stands in for it. No input kinds were
  // given, so image support stays unknown, not false.
  EXPECT_EQ(info->models[1], (ModelInfo{"o3", "o3", false, std::nullopt, {}}));
}

TEST_F(CodexAppTest, RequestLinesRefuseOtherShapes) {
  // Only a fixed set of methods may be sent; signing the user out is not among them.
  auto logout = app_server_request_line("account/logout", 5, nullptr);
  ASSERT_FALSE(logout);
  EXPECT_EQ(logout.error(), "앱은 Codex에 'account/logout'을(를) 보내지 않습니다");
  // This method is a notification, so giving it an id makes the shape wrong.
  auto initialized = app_server_request_line("initialized", 2, nullptr);
  ASSERT_FALSE(initialized);
  EXPECT_EQ(initialized.error(), "'initialized'의 모양이 맞지 않습니다");
  // In turn: a negative id, a fractional number as id, a method together with a result, an id with
  // no outcome, and a line that is not an object.
  for (const char* line : {R"({"id":-1,"result":{}})", R"({"id":1.0,"result":{}})",
                           R"({"id":1,"method":"x","result":{}})", R"({"id":1})", "[1]"}) {
    EXPECT_FALSE(parse_app_server_line(line)) << line;
  }
  // The message is a number, not text, but the line still counts as an answer to request 2 and
  // gets a general error text.
  auto error = parse_app_server_line(R"({"id":2,"error":{"message":7}})");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->outcome.error(), "오류");
}

TEST(CodexPlanTest, TheAccountDecidesOnlyWhenItIsAChatGptAccount) {
  const util::FakeClock clock;
  // An API key account is passed over and the limits supply "plus". A ChatGPT account decides even
  // when its plan is the number 7: the result is no plan, not "plus". Usage is judged separately,
  // so a window with only a percentage still counts when the plan is unknown.
  struct Case {
    const char* account;
    const char* limits;
    std::optional<std::string> plan;
    bool usage;
  } const kCases[] = {
      {R"({"account":{"type":"apiKey","planType":"team"}})", R"({"rateLimits":{"planType":"plus"}})", "plus", false},
      {R"({"account":{"type":"chatgpt","planType":7}})", R"({"rateLimits":{"planType":"plus"}})", std::nullopt, false},
      {R"({"account":{"type":"chatgpt"}})", R"({"rateLimits":{"planType":"UNKNOWN","secondary":{"usedPercent":1}}})",
       std::nullopt, true},
      {"null", "null", std::nullopt, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.account);
    const auto account = nlohmann::json::parse(c.account);
    const auto limits = nlohmann::json::parse(c.limits);
    const auto [plan, usage] = codex_plan_and_usage(&account, &limits, clock);
    EXPECT_EQ(plan, c.plan);
    EXPECT_EQ(usage.has_value(), c.usage);
  }
}

TEST_F(CodexAppTest, PlanFromTheRateLimitsWhenTheAccountFails) {
  install("codex", kFeatures + "case app-server\n" + kReadAll +
                       "out {\"id\":2,\"error\":{\"message\":\"no account\"}}\n"
                       "out {\"id\":3,\"result\":{\"rateLimits\":{\"planType\":\" Plus \"}}}\n"
                       "out {\"id\":4,\"result\":{}}\n");
  // Capturing has to start before the query, since the account failure is visible only in the log.
  log::ScopedCapture capture;
  auto info = query_codex_app_server(*codex());
  ASSERT_TRUE(info) << info.error().message;
  // One failed answer does not fail the query; the plan is then taken from the limits.
  EXPECT_EQ(info->plan, "plus");
  EXPECT_EQ(info->usage, std::nullopt);
  // The model answer had no data field, which gives an empty list and not an error.
  EXPECT_THAT(info->models, IsEmpty());
  EXPECT_TRUE(capture.contains("Codex account/read 실패"));
  EXPECT_TRUE(capture.contains("no account"));
}

TEST_F(CodexAppTest, ConversationsThatBreakOff) {
  struct Case {
    const char* name;
    std::string script;
    std::string detail;
  } const kCases[] = {
      {"ends before answering", "err unknown flag\nexit 2\n",
       "Codex app-server가 답하기 전에 끝났습니다: unknown flag"},
      {"initialize refused", "read-line\nout {\"id\":1,\"error\":{\"message\":\"bad client\"}}\n",
       "bad client"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    install("codex", kFeatures + "case app-server\n" + c.script);
    auto info = query_codex_app_server(*codex());
    ASSERT_FALSE(info);
    // The cause goes into the detail: the tool's error output when it ended early, or the message
    // of the refused request.
    EXPECT_EQ(info.error(), (AiError{AiErrorCode::kProcessFailed, "Codex 요금제를 확인하지 못했어요.",
                                     c.detail, false, std::nullopt}));
    EXPECT_THAT(runs_left(), IsEmpty());
  }
  // This tool neither reads nor answers, so only the overall time limit can end the conversation.
  install("codex", kFeatures + "case app-server\nlog\nsleep 30000\n");
  auto silent = codex();
  silent->app_server_timeout = 1s;
  auto info = query_codex_app_server(*silent);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message, "Codex 요금제를 확인하지 못했어요.");
  EXPECT_TRUE(testing::pids_end_within(calls("codex"), 6));
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(CodexAppTest, StatusOfASignedInCodex) {
  const std::string probes = "case --version\nout codex-cli 0.50.1\ncase login status\nout Logged in using ChatGPT\n";
  install("codex", probes + kFeatures + "case app-server\n" + kReadAll + kAnswers);
  const ProviderStatus status = codex()->status(false);
  EXPECT_EQ(status.logged_in, true);
  EXPECT_EQ(status.plan, "pro");
  EXPECT_EQ(status.free, false);
  ASSERT_TRUE(status.usage);
  ASSERT_TRUE(status.models);
  EXPECT_EQ(status.models->size(), 2u);
  EXPECT_EQ(status.problem, std::nullopt);

  // Sign-in still succeeds here, but the app-server exits at once.
  install("codex", probes + kFeatures + "case app-server\nexit 1\n");
  log::ScopedCapture capture;
  const ProviderStatus failing = codex()->status(false);
  EXPECT_EQ(failing.logged_in, true);
  EXPECT_EQ(failing.plan, std::nullopt);
  EXPECT_EQ(failing.usage, std::nullopt);
  // No value, unlike the empty list given when the tool answers without models.
  EXPECT_EQ(failing.models, std::nullopt);
  // Plan, usage and models are extras: failing to get them is logged and does not turn a signed-in
  // provider into one with a problem.
  EXPECT_EQ(failing.problem, std::nullopt);
  EXPECT_TRUE(capture.contains("Codex 요금제 확인 불가"));
}

}  // namespace
}  // namespace mireudam::ai
