/*
 * Answers one HTTP request to the tool server, or gives none when a tool call was abandoned.
 * tool_request_refusal needs just the method, the target and the origin flag, so it can run
 * without a body; tool_server_http repeats it before anything else. What passes is parsed, matched
 * against the session and handed to dispatch, which runs each message through handle_tool_rpc and
 * picks 200 or 202.
 */
#include "mcp/http_checks.h"

#include <nlohmann/json.hpp>

#include "json/json_read.h"

namespace mireudam::mcp {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The length test also keeps b[i] in range below. Letters are folded for ASCII alone: 'O' (79)
  // becomes 'o' (111).
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool has_header(const ToolHttpRequest& request, std::string_view name) {
  for (const auto& header : request.headers) {
    if (same_name(header.first, name)) return true;
  }
  return false;
}

// 400 without the session header, 404 with another value (a header given twice is another
// value); none when the session is right.
std::optional<ToolHttpResponse> session_refusal(const ToolServerState& state,
                                                const ToolHttpRequest& request) {
  const std::string* value = nullptr;
  int count = 0;
  for (const auto& header : request.headers) {
    if (!same_name(header.first, "mcp-session-id")) continue;
    // Points into request.headers, so nothing is copied. It is set whenever count is above 0,
    // which makes the dereference after the count == 0 return valid.
    value = &header.second;
    ++count;
  }
  if (count == 0) return tool_http_response(400);
  if (count > 1 || *value != state.session_id) return tool_http_response(404);
  return std::nullopt;
}

bool is_initialize(const nlohmann::json& value) {
  // A batch is an array and fails here, so an "initialize" inside a batch still needs the session
  // header.
  if (!value.is_object()) return false;
  const auto method = value.find("method");
  return method != value.end() && method->is_string() && *method == "initialize";
}

std::optional<ToolHttpResponse> dispatch(const ToolServerState& state, const nlohmann::json& value,
                                         const CallWait& wait) {
  if (value.is_array()) {
    nlohmann::json answers = nlohmann::json::array();
    for (const auto& element : value) {
      auto outcome = handle_tool_rpc(state, element, wait);
      // One abandoned call drops the whole batch, including answers already collected. Elements
      // run in order, so a waiting call holds back those after it.
      if (outcome.abandoned) return std::nullopt;
      if (outcome.answer) answers.push_back(std::move(*outcome.answer));
    }
    // Reached for an empty array as well as for a batch of notifications.
    if (answers.empty()) return tool_http_response(202, std::nullopt, state.session_id);
    return tool_http_response(200, std::move(answers), state.session_id);
  }
  auto outcome = handle_tool_rpc(state, value, wait);
  if (outcome.abandoned) return std::nullopt;
  if (!outcome.answer) return tool_http_response(202, std::nullopt, state.session_id);
  return tool_http_response(200, std::move(outcome.answer), state.session_id);
}

}  // namespace

std::optional<ToolHttpResponse> tool_request_refusal(const ToolServerState& state,
                                                     std::string_view method,
                                                     std::string_view target, bool has_origin) {
  // Just the query is cut off: "/mcp/ab?x=1" is compared as "/mcp/ab". Without a '?', find gives
  // npos and substr keeps the whole target.
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty()) path = "/";
  if (path != state.path) return tool_http_response(404);
  if (has_origin) return tool_http_response(403);
  if (method == "POST" || method == "DELETE") return std::nullopt;
  auto refusal = tool_http_response(405);
  refusal.headers.emplace_back("allow", "POST, DELETE");
  return refusal;
}

std::optional<ToolHttpResponse> tool_server_http(const ToolServerState& state,
                                                 const ToolHttpRequest& request,
                                                 const CallWait& wait) {
  if (auto refusal = tool_request_refusal(state, request.method, request.target,
                                          has_header(request, "origin"))) {
    return refusal;
  }
  if (request.method == "DELETE") {
    if (auto refusal = session_refusal(state, request)) return refusal;
    // Nothing in the state changes, so the session id stays valid after a DELETE.
    return tool_http_response(200);
  }
  // Must come before parsing, since the body may then be incomplete.
  if (request.body_too_large) return tool_http_response(413);
  auto value = json::parse_text_unique_keys(request.body);
  if (!value) {
    return tool_http_response(400, rpc_error_json(nullptr, -32700, "Parse error"));
  }
  // The client first learns the session id from the answer to "initialize", so that request cannot
  // be asked for it.
  if (!is_initialize(*value)) {
    if (auto refusal = session_refusal(state, request)) return refusal;
  }
  return dispatch(state, *value, wait);
}

}  // namespace mireudam::mcp
