/*
 * Builds the JSON values and HTTP responses the tool server sends. The JSON builders return values
 * that tool_http_response turns into body bytes through compact_json, adding the headers that fit.
 */
#include "mcp/reply_shapes.h"

namespace mireudam::mcp {
namespace {

bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could turn negative and
    // be refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ToolHttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Exact comparison, first match: `name` has to be given in lower case, as the headers are
    // stored.
    if (key == name) return value;
  }
  return std::nullopt;
}

nlohmann::json tool_result_json(std::string_view text, bool is_error) {
  nlohmann::json item = nlohmann::json::object();
  item["text"] = std::string(text);
  item["type"] = "text";
  nlohmann::json result = nlohmann::json::object();
  result["content"] = nlohmann::json::array({std::move(item)});
  result["isError"] = is_error;
  return result;
}

nlohmann::json rpc_error_json(nlohmann::json id, std::int64_t code, std::string_view message) {
  nlohmann::json error = nlohmann::json::object();
  error["code"] = code;
  error["message"] = std::string(message);
  nlohmann::json answer = nlohmann::json::object();
  answer["error"] = std::move(error);
  // A caller without a usable id passes nullptr, which becomes a JSON null here.
  answer["id"] = std::move(id);
  answer["jsonrpc"] = "2.0";
  return answer;
}

nlohmann::json rpc_result_json(nlohmann::json id, nlohmann::json result) {
  nlohmann::json answer = nlohmann::json::object();
  answer["id"] = std::move(id);
  answer["jsonrpc"] = "2.0";
  answer["result"] = std::move(result);
  return answer;
}

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ToolHttpResponse tool_http_response(int status, std::optional<nlohmann::json> body,
                                    std::optional<std::string_view> session) {
  ToolHttpResponse response;
  response.status = status;
  // Tests for presence, not content: a JSON null passed as body is still written, as "null".
  if (body) {
    response.body = compact_json(*body);
    response.headers.emplace_back("content-type", "application/json");
  }
  if (session && valid_header_value(*session)) {
    response.headers.emplace_back("mcp-session-id", std::string(*session));
  }
  return response;
}

}  // namespace mireudam::mcp
