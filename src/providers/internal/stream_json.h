// Readers of what the Claude Code and Codex tools print as JSON: the stream-json lines of Claude
// Code (agent and picture runs), the `exec --json` lines of Codex, the fold of Claude Code lines
// into the state of one running turn, and the pieces of a result object the program relies on.
// A line is used only when it is exactly one JSON object (white space and byte-order marks in
// front allowed); the readers never fail: what they cannot use gives no event or an Other event.
// Thread rule: pure functions; a ClaudeStreamState belongs to the one task reading the lines.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "providers/internal/provider_usage.h"
#include "util/clock.h"

namespace mireudam::ai {

enum class ContentBlockType { kText, kThinking, kToolUse };
struct ContentBlockKind {
  ContentBlockType type = ContentBlockType::kText;
  std::string name;  // the tool's, for kToolUse
  bool operator==(const ContentBlockKind&) const = default;
};

struct ToolResult {
  std::string tool_use_id;
  std::string content;
  bool is_error = false;
  bool operator==(const ToolResult&) const = default;
};

// A page fetch the model asked for whose result has not arrived yet.
struct WebFetchCall {
  std::string id;
  std::string url;
  bool operator==(const WebFetchCall&) const = default;
};

struct McpServerState {
  std::string name;
  std::string status;
  bool operator==(const McpServerState&) const = default;
};

struct ClaudeResult {
  std::optional<std::uint64_t> num_turns;
  std::optional<std::uint64_t> duration_ms;
  std::string subtype;
  std::string result;  // the final answer
  std::optional<std::string> model;
  bool is_error = false;
  bool operator==(const ClaudeResult&) const = default;
};

// A web page the agent read or found.
struct WebSource {
  std::string title;
  std::string url;
  std::optional<std::string> snippet;
  bool operator==(const WebSource&) const = default;
};

struct ClaudeInit {
  std::vector<std::string> tools;
  std::vector<McpServerState> mcp_servers;
  std::string model;  // may be empty
  bool operator==(const ClaudeInit&) const = default;
};
struct ClaudeMessageStart {
  bool operator==(const ClaudeMessageStart&) const = default;
};
struct ClaudeBlockStart {
  ContentBlockKind kind;
  bool operator==(const ClaudeBlockStart&) const = default;
};
struct ClaudeTextDelta {
  std::string text;
  bool operator==(const ClaudeTextDelta&) const = default;
};
struct ClaudeAssistant {
  std::string text;
  std::vector<std::string> tool_uses;
  std::string model;  // empty when not usable
  std::vector<WebFetchCall> fetches;
  bool operator==(const ClaudeAssistant&) const = default;
};
struct ClaudeToolResults {
  std::vector<ToolResult> results;
  bool operator==(const ClaudeToolResults&) const = default;
};
struct ClaudeResultEvent {
  ClaudeResult result;
  bool operator==(const ClaudeResultEvent&) const = default;
};
struct ClaudeRateLimit {
  ProviderUsage usage;
  bool operator==(const ClaudeRateLimit&) const = default;
};
struct ClaudeOther {
  bool operator==(const ClaudeOther&) const = default;
};

using ClaudeStreamEvent =
    std::variant<ClaudeInit, ClaudeMessageStart, ClaudeBlockStart, ClaudeTextDelta,
                 ClaudeAssistant, ClaudeToolResults, ClaudeResultEvent, ClaudeRateLimit,
                 ClaudeOther>;

struct CodexAgentText {
  std::string text;
  bool operator==(const CodexAgentText&) const = default;
};
struct CodexStatus {
  std::string text;  // a short Korean label of what the agent is doing
  bool operator==(const CodexStatus&) const = default;
};
struct CodexError {
  std::string message;
  bool operator==(const CodexError&) const = default;
};
struct CodexTurnCompleted {
  bool operator==(const CodexTurnCompleted&) const = default;
};
struct CodexOther {
  bool operator==(const CodexOther&) const = default;
};

using CodexEvent =
    std::variant<CodexAgentText, CodexStatus, CodexError, CodexTurnCompleted, CodexOther>;

// The state of one Claude Code turn, changed by every line in arrival order.
struct ClaudeStreamState {
  std::optional<ClaudeResult> result;
  std::optional<ProviderUsage> usage;
  std::string text;  // the display text of the current assistant message
  std::vector<std::string> tool_uses;
  std::vector<McpServerState> mcp_servers;
  std::vector<ContentBlockKind> blocks;
  std::vector<WebSource> sources;
  std::vector<WebFetchCall> pending_fetches;
  std::optional<std::vector<std::string>> tools;
  std::optional<std::string> model;
  bool streamed = false;  // a text delta arrived since the last message start
};

// The string member `name` of `value`; empty when `value` is not an object or the member is
// missing or not a string.
std::string_view json_get_str(const nlohmann::json& value, std::string_view name);
std::string json_get_string(const nlohmann::json& value, std::string_view name);
// A copy of every string element of `array`, in order; other elements (and a non-array) skipped.
std::vector<std::string> json_string_items(const nlohmann::json& array);

std::vector<ToolResult> collect_tool_results(const nlohmann::json& content);
std::vector<McpServerState> collect_mcp_servers(const nlohmann::json& servers);
// The http(s) links of the first "Links: [" array in a web-search result.
std::vector<WebSource> extract_search_links(std::string_view content);

// `clock` gives the checkedAt of a rate-limit event's usage.
std::optional<ClaudeStreamEvent> parse_claude_stream_line(std::string_view line,
                                                          const util::Clock& clock);
// `own_server` is the name the run's own tool server is registered under.
std::optional<CodexEvent> parse_codex_item(std::string_view line, std::string_view own_server);
// Folds one line into `state`; true when `text` changed in a way the page should show.
bool apply_stream_event(ClaudeStreamState& state, std::string_view line, const util::Clock& clock);

namespace detail {
// parse_claude_stream_line through the general JSON parser alone, without the quick reader of the
// frequent lines; the two agree on every line.
std::optional<ClaudeStreamEvent> parse_claude_stream_line_general(std::string_view line,
                                                                  const util::Clock& clock);
}  // namespace detail

// The model that did most of the work in a Claude Code result object: among the "claude-…"
// members of "modelUsage", the one with the most "outputTokens" (a non-negative integer, else 0);
// on a tie the greatest name. None without such a member.
std::optional<std::string> pick_result_model(const nlohmann::json& result);

}  // namespace mireudam::ai
