// The Codex road of the agent run through the real runner, tool server, executor and store, with
// the fake tool as "codex": it finds the run's server on its "-c" line, calls the app's tools and
// answers in agent messages; anything outside the app's tools, and a web search naming a
// student, stops it at once; the system prompt travels as developer instructions while it fits.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>

#include "agent_run_fixture.h"
#include "chat/agent/child_settings.h"
#include "chat/agent/codex_agent_run.h"
#include "providers/envelope.h"
#include "support/fake_tool_calls.h"

namespace mireudam::chat::agent::test {
namespace {

using ai::AiErrorCode;
using nlohmann::json;
using storage::ProviderId;
using namespace std::chrono_literals;

// The markers carry the nonce a1b2c3 that params() puts into the request. The tests compare the
// outcome with this whole string, so the answer is expected to come back with its markers still
// on.
const std::string kAnswer = "<<<MRD:BEGIN:a1b2c3>>>\n학생A의 자료를 읽었어요.\n<<<MRD:END:a1b2c3>>>";

// Builds one line of the fake tool's script. dump() without an indent writes the JSON on a single
// line and escapes newlines inside strings, so a text such as kAnswer cannot break the script
// apart.
std::string out_item(const char* event, const json& item) {
  return "out " + json{{"type", event}, {"item", item}}.dump() + "\n";
}

std::string message(const std::string& text) {
  return out_item("item.completed", {{"type", "agent_message"}, {"text", text}});
}

const std::string kCompleted = "out {\"type\":\"turn.completed\"}\n";

class AgentRunCodexTest : public AgentRunFixture {
 protected:
  // Needs at least one finished lookup of a real run, because back() on an empty list is
  // undefined. The --version and features probes are already filtered out by runs().
  std::vector<std::string> last_args() {
    return mireudam::testing::call_args(runs("codex").back());
  }
};

// Sends two agent messages around one tool call: the last must become the answer, while the
// earlier one may only show up as partial progress.
TEST_F(AgentRunCodexTest, AnswersWithTheLastMessageAfterTheAppsTools) {
  install("codex", "read-stdin\nmcp-init\nmcp-call read_file {\"file\":\"자료1\"}\n" +
                       message("먼저 볼게요.") + message(kAnswer) + kCompleted);
  build_runtime();
  tools::ToolContext context = student_context("S1");
  const AgentRunParams request = params(ProviderId::kCodexCli);
  auto outcome = run(request, context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->answer, kAnswer);
  EXPECT_EQ(outcome->model, std::optional<std::string>("gpt-test"));
  EXPECT_TRUE(outcome->warnings.empty());
  // The script makes a single mcp-call, so one log entry shows that it reached the app's tool
  // table exactly once.
  EXPECT_EQ(context.tool_log.size(), 1u);
  const std::vector<std::string> texts = progress_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "partial 먼저 볼게요."), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "step 자료 읽는 중"), texts.end());

  const std::vector<std::string> args = last_args();
  // The port and the 32 hex digits are matched by pattern, not by value. regex_match has to cover
  // the whole argument, so any extra text around the address fails, and the count of 1 also rules
  // out a second copy.
  const std::regex url(R"re(mcp_servers\.mrd\.url="http://127\.0\.0\.1:[0-9]+/mcp/[0-9a-f]{32}")re");
  EXPECT_EQ(std::count_if(args.begin(), args.end(),
                          [&](const std::string& a) { return std::regex_match(a, url); }),
            1);
  // The value is compared in its quoted form, as one complete argument.
  EXPECT_NE(std::find(args.begin(), args.end(),
                      "developer_instructions=" + quote_json_string(*request.request.system_prompt)),
            args.end());
  const json call = runs("codex").back();
  // With the system prompt on the command line, stdin must hold the prompt and output rules alone;
  // a second copy of the system prompt there would fail this equality.
  EXPECT_EQ(mireudam::testing::call_stdin(call),
            ai::append_output_rules(request.request.prompt, request.request.nonce));
  EXPECT_TRUE(tools::test::agent_names_in(mireudam::testing::everything_received(call)).empty());
  EXPECT_TRUE(runs_left().empty());
  EXPECT_TRUE(mireudam::testing::pids_end_within(runs("codex"), 10));
}

// Each script emits one forbidden event and then sleeps before a valid answer. Ending in under 20
// s, against the 60 s limit from params(), shows that the event itself stopped the run, and that
// the answer behind the sleep was not waited for.
TEST_F(AgentRunCodexTest, AnythingButTheAppsToolsStopsTheRunAtOnce) {
  struct Case {
    const char* name;
    std::string line;
    const char* label;
    bool web;
  };
  // The events use item.started and item.updated, never item.completed, so the refusal has to come
  // before the forbidden item finishes. The second label includes the server's own name, x.
  const Case cases[] = {
      {"command", out_item("item.started", {{"type", "command_execution"}}), "명령 실행", false},
      {"another server", out_item("item.updated", {{"type", "mcp_tool_call"}, {"server", "x"}}),
       "다른 도구 서버(x)", false},
      {"web search with web off", out_item("item.started", {{"type", "web_search"}}), "웹 검색",
       false},
  };
  // One runtime serves all the cases: its PATH points at bin(), and install() overwrites the
  // program there before each run.
  build_runtime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install("codex", "read-stdin\n" + c.line + "sleep 30000\n" + message(kAnswer) + kCompleted);
    tools::ToolContext context = student_context("S1");
    const auto started = std::chrono::steady_clock::now();
    auto outcome = run(params(ProviderId::kCodexCli), context);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), codex_non_app_error(c.label));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // A run that is stopped midway has to clear its work folder just like one that succeeds.
    EXPECT_TRUE(runs_left().empty());
  }
}

TEST_F(AgentRunCodexTest, WebSearchesAreCheckedAndRecorded) {
  build_runtime();
  const json results = json::array({{{"title", "일정"}, {"url", "https://a.example/1"}},
                                    {{"title", "공지"}, {"url", "https://a.example/2"}},
                                    {{"title", "안내"}, {"url", "https://a.example/3"}}});
  // The same search, results included, is sent as both started and completed. Three results seen
  // twice must still give three sources, not six.
  const json search = {{"type", "web_search"},
                       {"action", {{"queries", {"2026 수능 일정"}}}},
                       {"results", results}};
  {
    SCOPED_TRACE("recorded");
    install("codex", "read-stdin\n" + out_item("item.started", search) +
                         out_item("item.completed", search) + message(kAnswer) + kCompleted);
    tools::ToolContext context = general_context(true, false);
    AgentRunParams request = params(ProviderId::kCodexCli);
    // Without this switch the search would be refused as in the previous test, before its query
    // mattered.
    request.web = true;
    auto outcome = run(request, context);
    ASSERT_TRUE(outcome) << outcome.error().message;
    const std::vector<std::string> texts = progress_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "step 웹 검색하는 중"), texts.end());
    EXPECT_EQ(context.sources.size(), 3u);
    EXPECT_NE(std::find(context.steps.begin(), context.steps.end(), "웹 검색: 2026 수능 일정"),
              context.steps.end());
    EXPECT_NE(std::find(last_args().begin(), last_args().end(), "web_search=\"live\""),
              last_args().end());
  }
  const std::string refusal = "학생 이름이 들어 있어 이 검색은 막았습니다. 이름 없이 다시 찾아보세요.";
  const json named = {{"type", "web_search"}, {"action", {{"queries", {"김도윤 수상 기록"}}}}};
  // Each event is tried alone, because the query check has to work on whichever one first carries
  // the name; a check on item.started only would let the second case through.
  for (const char* event : {"item.started", "item.completed"}) {
    SCOPED_TRACE(event);
    install("codex", "read-stdin\n" + out_item(event, named) + "sleep 30000\n" + message(kAnswer) +
                         kCompleted);
    tools::ToolContext context = general_context(true, false);
    AgentRunParams request = params(ProviderId::kCodexCli);
    request.web = true;
    const auto started = std::chrono::steady_clock::now();
    auto outcome = run(request, context);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, AiErrorCode::kProcessFailed);
    EXPECT_EQ(outcome.error().message, refusal);
    EXPECT_FALSE(outcome.error().retryable);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  }
}

// The limit is 16,000 UTF-16 units, counted on the quoted text, so the two quotation marks take
// part: 15,998 + 2 = 16,000 fits and 15,999 + 2 = 16,001 does not.
TEST_F(AgentRunCodexTest, TheSystemPromptGoesAsInstructionsWhileItFits) {
  install("codex", "read-stdin\n" + message(kAnswer) + kCompleted);
  build_runtime();
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  struct Case {
    const char* name;
    std::string system;
    bool as_instructions;
  };
  // The astral cases tell units from other ways of counting. 15,996 + 2 + 2 = 16,000 fits, though
  // in UTF-8 bytes it would be 16,002. 15,997 + 2 + 2 = 16,001 does not, though in code points it
  // would be 16,000. The last case holds U+0085, which must not push a short prompt off the
  // command line.
  const Case cases[] = {
      {"16,000 units quoted", std::string(15'998, 'a'), true},
      {"16,001 units quoted", std::string(15'999, 'a'), false},
      {"astral fits", std::string(15'996, 'a') + astral, true},
      {"astral counts two", std::string(15'997, 'a') + astral, false},
      {"a C1 control", "다음 줄\xC2\x85이어서", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::ToolContext context = student_context("S1");
    AgentRunParams request = params(ProviderId::kCodexCli);
    request.request.system_prompt = c.system;
    auto outcome = run(request, context);
    ASSERT_TRUE(outcome) << outcome.error().message << " " << outcome.error().detail.value_or("");
    const std::vector<std::string> args = last_args();
    // Only the presence of the argument is checked here; its exact quoted value is pinned by the
    // first test.
    const bool passed = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a.starts_with("developer_instructions=");
    });
    EXPECT_EQ(passed, c.as_instructions);
    // The system prompt must reach the tool by one road or the other: when it is too long for the
    // argument, it leads stdin, followed by a blank line and the usual rules.
    const std::string input = mireudam::testing::call_stdin(runs("codex").back());
    const std::string rules = ai::append_output_rules(request.request.prompt, "a1b2c3");
    EXPECT_EQ(input, c.as_instructions ? rules : c.system + "\n\n" + rules);
  }
}

}  // namespace
}  // namespace mireudam::chat::agent::test
