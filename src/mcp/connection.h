// Serving the connections of a tool server, one thread each: a peer that is not loopback, or a
// socket of another account, is closed unread with a warning; a connection that opens with the
// HTTP/2 preface is closed without an answer; otherwise requests are served one after another
// until the peer closes or `stop` fires, with no read, header or idle time-out and no request
// count. At `stop` the socket is shut at once and a request in progress gets no answer.
// Thread rule: one ConnectionServer per tool server; serve() runs on many threads at once.
#pragma once

#include <memory>
#include <stop_token>

#include "mcp/tool_server.h"
#include "platform/tcp_socket.h"

namespace mireudam::mcp {

class ConnectionServer {
 public:
  explicit ConnectionServer(std::shared_ptr<const ToolServerState> state);
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Serves `connection` until it ends; returns with it closed.
  void serve(platform::TcpConnection connection, std::stop_token stop);

 private:
  class Http;
  std::shared_ptr<const ToolServerState> state_;
  std::unique_ptr<Http> http_;
};

}  // namespace mireudam::mcp
