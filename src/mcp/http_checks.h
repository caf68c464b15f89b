// One HTTP request to the tool server, checked in a fixed order for every method: the path of
// the raw request target (404), an "origin" header of any value (403), the method (405 but for
// POST and DELETE), then for a POST the body (413 past 8 MiB), its JSON (400 with the parse
// error) and the session header (400 without it, 404 with another value) before the messages
// are dispatched. Only the 200 and 202 answers to a POST carry the session id.
// Thread rule: any connection thread; the state is shared and never changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/reply_shapes.h"
#include "mcp/rpc.h"
#include "mcp/tool_server.h"

namespace mireudam::mcp {

inline constexpr std::size_t kBodyLimit = 8'388'608;

struct ToolHttpRequest {
  std::string method;
  std::string target;  // as on the request line, not percent-decoded
  std::vector<std::pair<std::string, std::string>> headers;  // names in any letter case
  std::string body;
  bool body_too_large = false;  // grew past kBodyLimit or could not be read to its end
};

// The refusal of the checks that come before the body (path, origin, method), or none when a
// POST or DELETE goes on.
std::optional<ToolHttpResponse> tool_request_refusal(const ToolServerState& state,
                                                     std::string_view method,
                                                     std::string_view target, bool has_origin);

// The whole answer; none when a tool call's wait was abandoned (the connection is then closed
// without an answer).
std::optional<ToolHttpResponse> tool_server_http(const ToolServerState& state,
                                                 const ToolHttpRequest& request,
                                                 const CallWait& wait);

}  // namespace mireudam::mcp
