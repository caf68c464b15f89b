// The JSON of the agent's tool calls over HTTP, in both API styles: the request bodies built from
// one history of earlier exchanges, the conversion of tool schemas for the Gemini API, the
// readers of replies, and the two errors of a reply that cannot be used. Bodies are key-sorted
// nlohmann::json values (written compact by the caller); replies are read without ever throwing:
// odd members take their defaults.
// Pure functions of their inputs (new call ids come from the id maker handed in); any thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "providers/ai_error.h"
#include "providers/provider.h"

namespace mireudam::ai {

// Sent back instead of running a call whose arguments are not a JSON object.
inline constexpr std::string_view kArgumentNotObject =
    "arguments가 올바른 JSON 객체가 아니어서 실행하지 않았습니다. 입력 형식에 맞게 다시 부르세요.";

struct ToolCall {
  std::string name;               // empty when the reply names none
  std::optional<std::string> id;  // Gemini keeps an empty id
  // The arguments object, or the text sent back instead of running the call.
  std::variant<nlohmann::json, std::string> arguments = nlohmann::json::object();

  bool has_argument_error() const { return std::holds_alternative<std::string>(arguments); }
};

struct ToolOutcome {
  std::string text;
  bool is_error = false;

  bool operator==(const ToolOutcome&) const = default;
};

struct ModelTurn {
  std::vector<ToolCall> tool_calls;  // in reply order
  std::string text;
  std::optional<std::string> model;
  nlohmann::json raw;  // the reply's content (Gemini) or message, sent back later; null: nothing
  bool malformed_call = false;
};

// One finished exchange; results[i] belongs to turn.tool_calls[i].
struct AgentHistoryEntry {
  ModelTurn turn;
  std::vector<ToolOutcome> results;
  std::optional<ToolOutcome> note;  // sent back as plain text after the results
};

// `tools` are the agent's tool definitions ({"name","description","inputSchema"}). `closing`
// switches tool use off in the last exchange while the tools are still sent.
nlohmann::json build_gemini_tool_request(const RunRequest& prompt,
                                         const std::vector<nlohmann::json>& tools,
                                         const std::vector<AgentHistoryEntry>& history,
                                         bool closing);
nlohmann::json build_openai_tool_request(std::string_view model, const RunRequest& prompt,
                                         const std::vector<nlohmann::json>& tools,
                                         const std::vector<AgentHistoryEntry>& history,
                                         bool closing);

// The schema with only the members the Gemini API takes; non-objects unchanged.
nlohmann::json to_gemini_schema(const nlohmann::json& schema);

// A turn, or the refusal reason (a block reason, "NO_CANDIDATE", or the finish reason).
std::variant<ModelTurn, std::string> read_gemini_tool_reply(const nlohmann::json& reply);
ToolCall read_gemini_function_call(const nlohmann::json& part);

// Makes the id of a call that came without one ("call_" + a new ULID).
using CallIdMaker = std::function<std::string()>;
// A turn, or none when the reply holds no message. Elements of "tool_calls" that are neither
// objects nor null are skipped.
std::optional<ModelTurn> read_openai_tool_reply(const nlohmann::json& reply,
                                                const CallIdMaker& new_call_id);

// PARSE_FAILED "AI 응답을 읽지 못했어요. 한 번 더 보내 주세요." with the cleaned body.
AiError unreadable_reply_error(std::string_view body, std::string_view key);
// PARSE_FAILED "AI가 이 요청에 답하지 않았어요(안전 기준 등). 말을 바꿔 다시 보내 보세요."
// with "finishReason {reason}".
AiError refused_reply_error(std::string_view reason);

}  // namespace mireudam::ai
