// How the agent run reads Codex's `exec --json` lines: which items stop the run (and with which
// label), which pass, where agent messages, errors and completion come from, how web searches
// are recorded with web search on; and the outcome of a finished Codex child by its messages,
// completion, exit status and last error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent_run_fixture.h"
#include "chat/agent/codex_agent_run.h"

namespace mireudam::chat::agent::test {
namespace {

using nlohmann::json;

// Wraps an item in the event envelope the reader expects, for example
// {"type":"item.started","item":{...}}. dump() without an indent writes no line breaks, so the
// result is one line of the stream.
std::string item_line(const char* event, json item) {
  return json{{"type", event}, {"item", std::move(item)}}.dump();
}

TEST(ApplyCodexLineTest, AnItemOutsideTheAppsToolsIsKeptAtItsFirstEvent) {
  struct Case {
    const char* name;
    json item;
    // Empty for an item that passes and leaves non_app_tool unset.
    std::optional<std::string> label;
  };
  // state.web keeps its default here, so a web search is labelled; the same item type passes once
  // web is true, as the web search test below shows. An mcp_tool_call is judged by its server:
  // "mrd" passes, while "other" is put into the label. A type without a wording of its own is
  // quoted as it came, as in local_shell_call.
  const Case cases[] = {
      {"command", {{"type", "command_execution"}, {"command", "ls"}}, "명령 실행"},
      {"file change", {{"type", "file_change"}}, "파일 고치기"},
      {"collaborator", {{"type", "collab_tool_call"}}, "다른 AI 작업자 부르기"},
      {"web search, web off", {{"type", "web_search"}, {"query", "날씨"}}, "웹 검색"},
      {"other server", {{"type", "mcp_tool_call"}, {"server", "other"}}, "다른 도구 서버(other)"},
      {"unknown shell", {{"type", "local_shell_call"}}, "앱이 모르는 도구(local_shell_call)"},
      {"unknown browser", {{"type", "browser_open"}}, "앱이 모르는 도구(browser_open)"},
      {"own server", {{"type", "mcp_tool_call"}, {"server", "mrd"}}, std::nullopt},
      {"reasoning", {{"type", "reasoning"}, {"text", "생각"}}, std::nullopt},
      {"todo list", {{"type", "todo_list"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodexRunState state;
    EXPECT_FALSE(apply_codex_line(state, item_line("item.started", c.item)));
    EXPECT_EQ(state.non_app_tool, c.label);
    // The first label stays.
    apply_codex_line(state, item_line("item.started", {{"type", "command_execution"}}));
    // After a passing item the command fed above is the first to be labelled, so there the state
    // no longer equals the case's empty label.
    if (c.label) EXPECT_EQ(state.non_app_tool, c.label);
  }
}

// One state runs through the whole test, so each check also depends on the lines fed before it.
TEST(ApplyCodexLineTest, MessagesErrorsAndCompletion) {
  CodexRunState state;
  const json message = {{"type", "agent_message"}, {"text", "먼저 볼게요."}};
  EXPECT_FALSE(apply_codex_line(state, item_line("item.started", message)));
  EXPECT_FALSE(apply_codex_line(state, item_line("item.updated", message)));
  EXPECT_TRUE(state.messages.empty());
  // The three bytes are a UTF-8 byte order mark, which must not keep the line from being parsed.
  // Only the completed event adds the text and returns true; the started and updated events carry
  // the same text and would otherwise repeat it.
  EXPECT_TRUE(apply_codex_line(state, "\xEF\xBB\xBF" + item_line("item.completed", message)));
  EXPECT_EQ(state.messages, std::vector<std::string>{"먼저 볼게요."});
  // Plain text, valid JSON that is not an object, and an object cut off midway: each returns false
  // and does not throw.
  for (const std::string& garbage : {std::string("not json"), std::string("[1,2]"),
                                     std::string("{\"type\":")}) {
    EXPECT_FALSE(apply_codex_line(state, garbage));
  }
  apply_codex_line(state, R"({"type":"error","message":"첫 오류"})");
  EXPECT_EQ(state.last_error, std::optional<std::string>("첫 오류"));
  // An empty message must not wipe out the earlier error.
  apply_codex_line(state, R"({"type":"error","message":""})");
  EXPECT_EQ(state.last_error, std::optional<std::string>("첫 오류"));
  // The error text sits in a different place for each kind of line: "message" at the top level,
  // "error.message" in turn.failed, and "item.message" in an error item. The latest non-empty one
  // replaces the one before.
  apply_codex_line(state, R"({"type":"turn.failed","error":{"message":"턴 실패"}})");
  EXPECT_EQ(state.last_error, std::optional<std::string>("턴 실패"));
  apply_codex_line(state, item_line("item.completed", {{"type", "error"}, {"message", "항목 오류"}}));
  EXPECT_EQ(state.last_error, std::optional<std::string>("항목 오류"));
  // Not even turn.failed counts as completion; the flag turns true with the turn.completed line
  // below.
  EXPECT_FALSE(state.completed);
  apply_codex_line(state, R"({"type":"turn.completed","usage":{}})");
  EXPECT_TRUE(state.completed);
  EXPECT_FALSE(state.non_app_tool);
}

TEST(ApplyCodexLineTest, WebSearchesAreRecordedAtCompletionWithWebOn) {
  // The third result has no title but still counts, which gives the 3 expected below.
  const json results = json::array({{{"title", "일정"}, {"url", "https://a.example/1"}},
                                    {{"title", "공지"}, {"url", "https://a.example/2"}},
                                    {{"url", "https://a.example/3"}, {"snippet", "요약"}}});
  struct Case {
    const char* name;
    json item;
    std::vector<std::string> queries;
    std::size_t results;
  };
  // In the first case action.queries wins over "query", and its number 3 is dropped because it is
  // not a string. "query" is used when there is no action, and an empty one gives no query at all.
  const Case cases[] = {
      {"queries", {{"type", "web_search"}, {"action", {{"queries", {"2026 수능 일정", 3}}}},
                   {"query", "무시"}, {"results", results}},
       {"2026 수능 일정"}, 3},
      {"query only", {{"type", "web_search"}, {"query", "수능 날짜"}}, {"수능 날짜"}, 0},
      {"neither", {{"type", "web_search"}, {"query", ""}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodexRunState state;
    state.web = true;
    EXPECT_FALSE(apply_codex_line(state, item_line("item.started", c.item)));
    EXPECT_FALSE(apply_codex_line(state, item_line("item.updated", c.item)));
    // All three events carry the same item, so recording before completion would count one search
    // several times.
    EXPECT_TRUE(state.web_searches.empty());
    EXPECT_FALSE(apply_codex_line(state, item_line("item.completed", c.item)));
    // Even the search with neither queries nor results leaves one record. ASSERT stops here on a
    // mismatch, because the next lines index element 0.
    ASSERT_EQ(state.web_searches.size(), 1u);
    EXPECT_EQ(state.web_searches[0].queries, c.queries);
    EXPECT_EQ(state.web_searches[0].results.size(), c.results);
    EXPECT_FALSE(state.non_app_tool);
  }
  // The early events carry the queries the run checks before Codex searches.
  EXPECT_EQ(codex_early_web_queries(item_line("item.started", cases[0].item)),
            std::optional(std::vector<std::string>{"2026 수능 일정"}));
  // No queries come from a completed search, nor from an item that is not a web search.
  EXPECT_FALSE(codex_early_web_queries(item_line("item.completed", cases[0].item)));
  EXPECT_FALSE(codex_early_web_queries(item_line("item.started", {{"type", "reasoning"}})));
}

// The label goes into both the message and the detail. The error is not retryable and offers no
// action.
TEST(ApplyCodexLineTest, TheNonAppErrorNamesTheLabel) {
  const ai::AiError error = codex_non_app_error("명령 실행");
  EXPECT_EQ(error.code, ai::AiErrorCode::kProcessFailed);
  EXPECT_EQ(error.message,
            "Codex가 앱의 도구가 아닌 것(명령 실행)을 쓰려고 해서 바로 멈췄어요. 학생 정보를 지키려고 "
            "앱의 도구만 쓰게 되어 있어요. 다시 보내도 같으면 설정에서 다른 AI를 골라 주세요.");
  EXPECT_EQ(error.detail, std::optional<std::string>("codex exec --json: 명령 실행"));
  EXPECT_FALSE(error.retryable);
  EXPECT_FALSE(error.action);
}

class CodexOutcomeTest : public AgentRunFixture {};

// A run needs at least one message, and then either completion or exit status 0 without a last
// error. Completion outweighs exit status 1, but it does not make up for a missing message.
TEST_F(CodexOutcomeTest, SuccessNeedsMessagesAndCompletionOrACleanExit) {
  build_runtime();
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    bool completed;
    std::optional<std::int32_t> exit_code;
    std::optional<std::string> last_error;
    bool succeeds;
  };
  const Case cases[] = {
      {"completed despite exit 1", {"하나", "둘"}, true, 1, std::nullopt, true},
      {"clean exit", {"하나"}, false, 0, std::nullopt, true},
      {"clean exit with an error", {"하나"}, false, 0, "오류", false},
      {"failed exit", {"하나"}, false, 1, std::nullopt, false},
      {"no message", {}, true, 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodexRunState state;
    state.messages = c.messages;
    state.completed = c.completed;
    state.last_error = c.last_error;
    auto outcome = codex_outcome(*params(storage::ProviderId::kCodexCli).runtime, state,
                                 ai::AgentChildEnd{"", c.exit_code}, "gpt-test");
    ASSERT_EQ(static_cast<bool>(outcome), c.succeeds);
    if (c.succeeds) {
      // The answer is the last message alone: {"하나", "둘"} gives "둘".
      EXPECT_EQ(outcome->answer, c.messages.back());
      EXPECT_EQ(outcome->model, std::optional<std::string>("gpt-test"));
      EXPECT_TRUE(outcome->warnings.empty());
    }
  }
  // A turn's own error text is passed on to the failure report.
  CodexRunState failed;
  // No message, no completion and exit status 1, so the error text is all that can tell this
  // failure from others. The report turns it into a sentence for the user instead of showing the
  // raw code.
  failed.last_error = "model_not_found";
  auto outcome = codex_outcome(*params(storage::ProviderId::kCodexCli).runtime, failed,
                               ai::AgentChildEnd{"", 1}, "gpt-test");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "이 계정에서는 이 모델을 쓸 수 없어요.");
}

}  // namespace
}  // namespace mireudam::chat::agent::test
