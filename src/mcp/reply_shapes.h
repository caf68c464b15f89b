// The shapes of what the tool server sends back: the result of a tool call, the JSON-RPC answers
// and the HTTP response that carries them. Values are key-sorted, so they are written with their
// keys in ascending byte order; bodies are compact JSON in UTF-8.
// Thread rule: pure functions, any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mireudam::mcp {

// An HTTP answer as the connection writes it: the status, the headers in order (lower-case
// names) and the body bytes (empty: no body).
struct ToolHttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the header `name`, or none.
  std::optional<std::string> header(std::string_view name) const;
};

// {"content":[{"text":TEXT,"type":"text"}],"isError":FLAG}
nlohmann::json tool_result_json(std::string_view text, bool is_error);
// {"error":{"code":CODE,"message":MESSAGE},"id":ID,"jsonrpc":"2.0"}, the id copied unchanged.
nlohmann::json rpc_error_json(nlohmann::json id, std::int64_t code, std::string_view message);
// {"id":ID,"jsonrpc":"2.0","result":RESULT}
nlohmann::json rpc_result_json(nlohmann::json id, nlohmann::json result);

// A value as compact JSON text; invalid UTF-8 in a string is replaced, never thrown.
std::string compact_json(const nlohmann::json& value);

// A body is written compact with "content-type" "application/json"; none leaves the answer
// empty and without a content type. The session id goes into "mcp-session-id" only when it is
// a valid header value (no control character but tab, no DEL); otherwise it is left out.
ToolHttpResponse tool_http_response(int status, std::optional<nlohmann::json> body = std::nullopt,
                                    std::optional<std::string_view> session = std::nullopt);

}  // namespace mireudam::mcp
