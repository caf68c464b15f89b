// The private tool server of one agent run: MCP over HTTP on 127.0.0.1, a port the system picks,
// behind a random 128-bit path, with one session id for its whole life. It holds no tool logic:
// it lists the definitions handed to it and passes every tools/call through the call queue to
// the run, which answers through the call's reply slot. Only loopback peers of this account are
// served; browsers (any Origin) are refused.
// Thread rule: start and drop a server on one thread; `calls` is the run's alone; firing `stop`
// is allowed from any thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

#include "mcp/call_queue.h"
#include "platform/os_error.h"
#include "platform/tcp_socket.h"
#include "util/result.h"

namespace mireudam::mcp {

// What the accept loop and every connection share. Fixed after start.
struct ToolServerState {
  std::string path;                     // "/mcp/" and the path token
  std::vector<std::string> tool_names;  // the string "name" of each object definition, in order
  std::string session_id;
  nlohmann::json tools;  // the definitions exactly as handed in
  CallSender calls;
};

class ToolServer {
 public:
  ToolServer(ToolServer&&) noexcept;
  ToolServer& operator=(ToolServer&&) = delete;
  ToolServer(const ToolServer&) = delete;
  ToolServer& operator=(const ToolServer&) = delete;
  // Fires `stop` and returns once the listener is closed and every thread of the server has
  // ended; calls still queued then go away with `calls`.
  ~ToolServer();

  // "http://127.0.0.1:{port}/mcp/{token}", the only address clients use.
  std::string url;
  platform::SocketAddress address;
  // Firing it ends the accept loop (the port is released) and closes every connection at once;
  // a request in progress gets no answer.
  std::stop_source stop;
  CallReceiver calls;

  class Running;

 private:
  friend Result<ToolServer, platform::OsError> start_tool_server(nlohmann::json tools);
  ToolServer(std::string url_text, platform::SocketAddress bound, CallReceiver receiver,
             std::unique_ptr<Running> running);
  std::unique_ptr<Running> running_;
};

// Binds the listener and starts serving; the system's error when the listener cannot be bound
// or its address cannot be read. `tools` is any JSON array of definitions.
Result<ToolServer, platform::OsError> start_tool_server(nlohmann::json tools);

// The names a server lets `tools/call` reach: each object definition's string "name".
std::vector<std::string> callable_tool_names(const nlohmann::json& tools);

}  // namespace mireudam::mcp
