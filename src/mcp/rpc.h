// One JSON-RPC message to the tool server: initialize, ping, tools/list and tools/call; other
// methods are unknown, notifications and the client's own answers get no answer. A tool call
// waits for room in the call queue and then for the run's reply, without a time limit, as long
// as the server runs and the peer stays.
// Thread rule: any connection thread; the state is shared and never changed.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>

#include "mcp/call_queue.h"
#include "mcp/tool_server.h"

namespace mireudam::mcp {

inline constexpr const char* kProtocolVersion = "2025-06-18";
inline constexpr const char* kUnknownTool = "없는 도구입니다.";
inline constexpr const char* kWorkEnded = "작업이 이미 끝났습니다.";

// What a waiting call watches: the server's stop and its connection's peer.
struct CallWait {
  std::stop_token stop;
  AbandonedCheck abandoned;
};

struct RpcOutcome {
  std::optional<nlohmann::json> answer;  // none: nothing to answer
  bool abandoned = false;                // the wait ended with the server or the peer: no answer
};

RpcOutcome handle_tool_rpc(const ToolServerState& state, const nlohmann::json& message,
                           const CallWait& wait);

// The result of a tools/call: the tool result, or none when the wait was abandoned.
std::optional<nlohmann::json> run_tool_call(const ToolServerState& state,
                                            const nlohmann::json& params, const CallWait& wait);

}  // namespace mireudam::mcp
