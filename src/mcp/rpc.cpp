/*
 * Answers a single JSON-RPC message for the tool server. handle_tool_rpc sorts out messages that
 * get no answer, then replies from the shared state or, for a tool call, goes through
 * run_tool_call. That one queues the call for the run and blocks its thread until a reply, a
 * refusal or the end of the wait. The outcome keeps "nothing to answer" apart from "abandoned",
 * because the HTTP layer treats them differently.
 */
#include "mcp/rpc.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/version.h"
#include "mcp/client_config.h"
#include "mcp/reply_shapes.h"

namespace mireudam::mcp {
namespace {

constexpr std::string_view kLogTarget = "mireudam::mcp::tool_server";

// The log names only the methods this server knows: any other text is the client's.
std::string_view method_for_log(std::string_view method) {
  constexpr std::array<std::string_view, 4> kKnown = {"initialize", "ping", "tools/list",
                                                      "tools/call"};
  for (const auto known : kKnown) {
    if (method == known) return known;
  }
  return "other";
}

nlohmann::json initialize_result(const nlohmann::json& params) {
  nlohmann::json version = kProtocolVersion;
  if (params.is_object()) {
    const auto found = params.find("protocolVersion");
    // Any string the client asks for is echoed back unchanged; kProtocolVersion stands when the
    // member is missing or not a string.
    if (found != params.end() && found->is_string()) version = *found;
  }
  nlohmann::json tools = nlohmann::json::object();
  tools["listChanged"] = false;
  nlohmann::json capabilities = nlohmann::json::object();
  capabilities["tools"] = std::move(tools);
  nlohmann::json server = nlohmann::json::object();
  server["name"] = std::string(kServerName);
  server["version"] = kVersion;
  nlohmann::json result = nlohmann::json::object();
  result["capabilities"] = std::move(capabilities);
  result["protocolVersion"] = std::move(version);
  result["serverInfo"] = std::move(server);
  return result;
}

}  // namespace

std::optional<nlohmann::json> run_tool_call(const ToolServerState& state,
                                            const nlohmann::json& params, const CallWait& wait) {
  std::string name;
  nlohmann::json arguments = nlohmann::json::object();
  if (params.is_object()) {
    const auto found = params.find("name");
    if (found != params.end() && found->is_string()) name = found->get<std::string>();
    const auto given = params.find("arguments");
    if (given != params.end() && given->is_object()) arguments = *given;
  }
  // A missing or non-string name is still empty here and goes through the same lookup. The check
  // precedes the push, so an unknown name never takes room in the queue, and it must precede the
  // move of `name` below.
  if (std::find(state.tool_names.begin(), state.tool_names.end(), name) == state.tool_names.end()) {
    return tool_result_json(kUnknownTool, true);
  }
  // The two ends of one answer: the slot travels with the call to the run, the reply stays here to
  // be waited on.
  auto [slot, reply] = make_reply_slot();
  switch (state.calls.push(ToolCall{std::move(name), std::move(arguments), std::move(slot)},
                           wait.stop, wait.abandoned)) {
    case PushOutcome::kClosed:
      return tool_result_json(kWorkEnded, true);
    case PushOutcome::kAbandoned:
      return std::nullopt;
    case PushOutcome::kQueued:
      break;
  }
  bool declined = false;
  // Three endings: an answer, `declined` set when none will come, or neither, which means the
  // server stopped or the peer left.
  auto answer = reply.wait(wait.stop, wait.abandoned, declined);
  if (answer) return tool_result_json(answer->text, answer->is_error);
  if (declined) return tool_result_json(kWorkEnded, true);
  return std::nullopt;
}

RpcOutcome handle_tool_rpc(const ToolServerState& state, const nlohmann::json& message,
                           const CallWait& wait) {
  if (!message.is_object()) return {rpc_error_json(nullptr, -32600, "Invalid Request")};
  const auto id = message.find("id");
  // Without an id nothing runs at all, not even a "tools/call". An id of null is still present, so
  // that message is handled and answered.
  if (id == message.end()) return {};
  const auto method_member = message.find("method");
  if (method_member == message.end() || !method_member->is_string()) return {};
  const auto& method = method_member->get_ref<const std::string&>();
  log::debug(kLogTarget, "도구 서버 요청", {{"method", method_for_log(method)}});
  const auto params_member = message.find("params");
  // A JSON null that outlives the call, so `params` can be bound by reference. Both readers test
  // is_object() first and treat it as no parameters.
  static const nlohmann::json kNoParams;
  const nlohmann::json& params = params_member == message.end() ? kNoParams : *params_member;

  if (method == "ping") return {rpc_result_json(*id, nlohmann::json::object())};
  if (method == "initialize") return {rpc_result_json(*id, initialize_result(params))};
  if (method == "tools/list") {
    nlohmann::json result = nlohmann::json::object();
    result["tools"] = state.tools;
    return {rpc_result_json(*id, std::move(result))};
  }
  if (method == "tools/call") {
    auto result = run_tool_call(state, params, wait);
    // The second member marks the outcome as abandoned; an empty answer alone would be sent as
    // 202.
    if (!result) return {std::nullopt, true};
    return {rpc_result_json(*id, std::move(*result))};
  }
  return {rpc_error_json(*id, -32601, "Method not found")};
}

}  // namespace mireudam::mcp
