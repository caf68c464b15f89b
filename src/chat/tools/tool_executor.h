// The one road of every tool call of an agent turn, whether it came through the run's MCP server
// or from the HTTP tool loop: the tool is chosen by the conversation's target and its exact name,
// its body runs on the turn's context, and on the way out its answer is written as compact JSON
// with sorted keys (a JSON answer), masked with the run's table unless the material is marked not
// personal or the tool said so, replaced by a fixed sentence when masking fails, and recorded as
// one line of the tool log. A name that the target has not, or whose body has not landed, answers
// "없는 도구입니다.".
// Thread rule: the agent run's task, one call at a time; the table is immutable once built.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "providers/http/tool_shapes.h"
#include "chat/tools/tool_context.h"
#include "util/result.h"

namespace mireudam::chat::tools {

// "없는 도구입니다."
extern const std::string_view kUnknownTool;
// "(읽지 못한 호출)" and its message, for a call the HTTP tool loop cannot read.
extern const std::string_view kUnreadableCallLabel;
extern const std::string_view kUnreadableCall;
// The message for the calls past the eight that one answer may run.
extern const std::string_view kTooManyCalls;

// What a tool body ends with: a plain text, a JSON value or an error text.
struct ToolAnswer {
  enum class Kind { kText, kJson, kError };
  Kind kind = Kind::kText;
  std::string text;      // kText, kError
  nlohmann::json value;  // kJson

  static ToolAnswer plain(std::string text) { return {Kind::kText, std::move(text), {}}; }
  static ToolAnswer of_json(nlohmann::json value) { return {Kind::kJson, {}, std::move(value)}; }
  static ToolAnswer error(std::string text) { return {Kind::kError, std::move(text), {}}; }
};

using ToolBody = std::function<ToolAnswer(ToolContext& context, const nlohmann::json& arguments)>;

// One dispatchable tool: the targets that have it, its name and its body.
struct ToolRow {
  std::vector<ToolTargetKind> targets;
  std::string name;
  ToolBody body;
};
using ToolTable = std::vector<ToolRow>;

// The names a target may dispatch: its own tools, the file tools and `permit`.
const std::vector<std::string>& target_tool_names(ToolTargetKind kind);

// The rows of the tools that are built.
ToolTable agent_tool_table();

// Runs the call. Every refusal or failure is an outcome with `is_error` true; the AI error
// (DEID_FAILED) comes back only when even the fixed sentence for an unmaskable result cannot be
// masked, and the caller ends the turn with it. `arguments` that are no object count as none.
Result<ai::ToolOutcome, ai::AiError> tool_executor(ToolContext& context, const ToolTable& table,
                                                   const std::string& name,
                                                   const nlohmann::json& arguments);

// A call that is not run: the message masked, "{label} (실행하지 않은 호출) →\n{masked}" in the
// tool log and the outcome with `is_error` true; the AI error of the masking failure, with
// nothing recorded, when the message cannot be masked.
Result<ai::ToolOutcome, ai::AiError> tool_error_result(ToolContext& context, std::string_view label,
                                                       std::string_view message);

}  // namespace mireudam::chat::tools
