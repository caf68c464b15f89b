// The request parsing and response writing are the HTTP library's (its request processing,
// driven over a stream of ours on the socket); the loop around it, the peer checks and the
// closing at stop are ours, so none of the library's time-outs, request counts or thread pool
// apply. The library's extras that would change an answer are taken out before routing (byte
// ranges, compression, multipart bodies) and after it (the keep-alive header announcing limits
// we do not have).
#include "mcp/connection.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "mcp/http_checks.h"
#include "platform/socket_options.h"

namespace mireudam::mcp {
namespace {

constexpr std::string_view kLogTarget = "mireudam::mcp::tool_server";
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0";

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(platform::TcpConnection& connection, platform::SocketAddress peer,
                   platform::SocketAddress local)
      : connection_(connection), peer_(std::move(peer)), local_(std::move(local)) {}

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }

  ssize_t read(char* data, size_t size) override {
    if (begin_ == end_) {
      const ssize_t got = connection_.read(buffer_, sizeof(buffer_));
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(size, end_ - begin_);
    std::memcpy(data, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* data, size_t size) override {
    return connection_.write(data, size) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_.ip;
    port = peer_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_.ip;
    port = local_.port;
  }
  socket_t socket() const override { return connection_.descriptor(); }

 private:
  platform::TcpConnection& connection_;
  platform::SocketAddress peer_;
  platform::SocketAddress local_;
  char buffer_[16384];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// What a request's handlers need of their connection; one per connection thread.
struct ConnectionContext {
  platform::TcpConnection& connection;
  CallWait wait;
  bool close_after = false;  // the stream may hold bytes of this request that nobody read
};

thread_local ConnectionContext* current = nullptr;

bool has_body(const httplib::Request& request) {
  return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

// Reads the body whole, refusing more than kBodyLimit bytes; false when it grew past the limit
// or could not be read to its end.
bool read_body(const httplib::Request& request, const httplib::ContentReader& reader,
               std::string& body) {
  if (!has_body(request)) return true;
  bool too_large = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    if (size > kBodyLimit - body.size()) {
      too_large = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  return read && !too_large;
}

void put_response(const ToolHttpResponse& answer, httplib::Response& response) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  response.body = answer.body;
}

ToolHttpRequest request_of(const httplib::Request& request) {
  ToolHttpRequest out;
  out.method = request.method;
  out.target = request.target;
  for (const auto& [name, value] : request.headers) out.headers.emplace_back(name, value);
  return out;
}

}  // namespace

class ConnectionServer::Http final : public httplib::Server {
 public:
  explicit Http(const ToolServerState& state) : state_(state) {
    set_payload_max_length(kBodyLimit);
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      auto refusal = tool_request_refusal(state_, request.method, request.target,
                                          request.has_header("Origin"));
      if (!refusal) return HandlerResponse::Unhandled;
      // The library leaves the body of a request answered here unread.
      if (has_body(request)) close_after(response);
      put_response(*refusal, response);
      return HandlerResponse::Handled;
    });
    const auto handle = [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
      serve_request(request, response, reader);
    };
    Post(".*", handle);
    Delete(".*", handle);
    set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
      response.headers.erase("Keep-Alive");
    });
    set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
          response.status = 500;
          response.headers.clear();
          response.body.clear();
        });
  }

  // One request; false when the connection is over.
  bool serve_one(httplib::Stream& stream, bool& connection_closed) {
    return process_request(stream, false, connection_closed, [](httplib::Request& request) {
      request.ranges.clear();
      request.headers.erase("Accept-Encoding");
      // The body is JSON whatever the client calls it (the library would parse a multipart one).
      request.headers.erase("Content-Type");
    });
  }

 private:
  static void close_after(httplib::Response& response) {
    current->close_after = true;
    response.set_header("Connection", "close");
  }

  void serve_request(const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) {
    ToolHttpRequest tool_request = request_of(request);
    if (!read_body(request, reader, tool_request.body)) {
      tool_request.body_too_large = true;
      close_after(response);
    }
    const auto answer = tool_server_http(state_, tool_request, current->wait);
    if (!answer) {
      // The call was abandoned: the peer left or the server stops; nothing goes out.
      current->close_after = true;
      current->connection.shut_down();
      return;
    }
    put_response(*answer, response);
  }

  const ToolServerState& state_;
};

ConnectionServer::ConnectionServer(std::shared_ptr<const ToolServerState> state)
    : state_(std::move(state)), http_(std::make_unique<Http>(*state_)) {}

ConnectionServer::~ConnectionServer() = default;

void ConnectionServer::serve(platform::TcpConnection connection, std::stop_token stop) {
  std::stop_callback shut(stop, [&connection] { connection.shut_down(); });
  if (stop.stop_requested()) return;
  const auto peer = connection.peer();
  const auto local = connection.local();
  if (!peer || !local) return;
  if (!platform::is_loopback_ip(peer->ip)) {
    log::warn(kLogTarget, "도구 서버: 이 PC 밖의 연결을 끊음", {{"peer", peer->text()}});
    return;
  }
  if (!connection.from_this_user()) {
    log::warn(kLogTarget, "도구 서버: 다른 계정의 연결을 끊음", {{"peer", peer->text()}});
    return;
  }
  if (connection.peek(kHttp2Preface.size()) == kHttp2Preface) return;
  platform::send_without_delay(connection.descriptor());

  ConnectionStream stream(connection, *peer, *local);
  ConnectionContext context{connection,
                            CallWait{stop, [&connection] { return connection.peer_gone(); }}};
  current = &context;
  bool connection_closed = false;
  while (!stop.stop_requested() && !connection_closed && !context.close_after) {
    if (!http_->serve_one(stream, connection_closed)) break;
  }
  current = nullptr;
}

}  // namespace mireudam::mcp
