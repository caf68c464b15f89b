// The Codex road of the agent run. Codex cannot be told to refuse its own tools, so every item it
// reports is watched: the first item that is not one of the app's tools stops the run at once,
// and with web search on each of its own searches is checked for students' names (its queries
// as soon as an event carries them, its record when it has completed). The answer is the last
// agent message once the turn has completed, or the tool exited cleanly without an error.
// Thread rule: the agent run's task; a CodexRunState belongs to one run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/agent/agent_run.h"
#include "storage/records/chat_message_parts.h"

namespace mireudam::chat::agent {

// One of Codex's own completed web searches.
struct WebSearchRecord {
  std::vector<std::string> queries;
  std::vector<storage::WebSource> results;
  bool operator==(const WebSearchRecord&) const = default;
};

struct CodexRunState {
  std::vector<std::string> messages;  // completed agent messages, in order
  std::vector<WebSearchRecord> web_searches;
  std::size_t web_searches_seen = 0;
  std::optional<std::string> non_app_tool;  // the first item that is not the app's
  std::optional<std::string> last_error;
  bool completed = false;
  bool web = false;
};

// Applies one output line; true when an agent message was added. With web on, a web search's
// completion is recorded and its other events pass (their queries are checked by the run).
bool apply_codex_line(CodexRunState& state, std::string_view line);

// The queries of a web search that has started or changed but not completed: the text items of
// "/action/queries", else a non-empty `query`; none when the line is no such event.
std::optional<std::vector<std::string>> codex_early_web_queries(std::string_view line);

// PROCESS_FAILED "Codex가 앱의 도구가 아닌 것({label})을 쓰려고 해서 바로 멈췄어요. …" with
// detail "codex exec --json: {label}", not retryable.
ai::AiError codex_non_app_error(std::string_view label);

// The outcome once the child has ended, after a kept fatal error and the runner's error.
Result<AgentRunOutcome, ai::AiError> codex_outcome(const ai::AiRuntime& runtime,
                                                   const CodexRunState& state,
                                                   const ai::AgentChildEnd& end,
                                                   const std::optional<std::string>& model);

Result<AgentRunOutcome, ai::AiError> run_codex_agent(const AgentRunParams& params,
                                                     tools::ToolContext& context,
                                                     const tools::ToolTable& table);

}  // namespace mireudam::chat::agent
