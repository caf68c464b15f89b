// A raw HTTP client for server tests: it writes exact bytes on a loopback TCP connection and
// reads the exact answer (status line, every header as sent, the body by its content-length),
// or tells that the server closed without answering. Unlike a library client it normalises
// nothing. One thread per client.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mireudam::testing {

struct RawAnswer {
  bool closed = false;     // the server closed before a whole answer came
  bool timed_out = false;  // nothing whole came in time
  int status = 0;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string body;
  std::string received;  // every byte read for this answer

  // The value of the header `name` (any letter case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

class RawHttp {
 public:
  // Connects to 127.0.0.1:port; fd() is -1 when that failed.
  explicit RawHttp(std::uint16_t port);
  ~RawHttp();
  RawHttp(const RawHttp&) = delete;
  RawHttp& operator=(const RawHttp&) = delete;

  int fd() const { return fd_; }
  bool send(std::string_view bytes);
  // The next answer on this connection.
  RawAnswer read_answer(std::chrono::milliseconds patience = std::chrono::seconds(20));
  // True when the server closed the connection within `patience` (bytes sent first are
  // collected into `got`).
  bool closed_within(std::chrono::milliseconds patience, std::string* got = nullptr);
  // Whether anything at all (an answer or a close) arrived within `patience`.
  bool quiet_for(std::chrono::milliseconds patience);

 private:
  int fd_ = -1;
  std::string pending_;
};

// "POST {target} HTTP/1.1" with host, content-type and content-length, `extra` header lines
// (each ending in "\r\n") and the body.
std::string post_bytes(std::string_view target, std::string_view body, std::string_view extra = {});
// A request without a body: "{method} {target} HTTP/1.1", host, `extra`.
std::string bare_bytes(std::string_view method, std::string_view target,
                       std::string_view extra = {});

// Whether connect() to 127.0.0.1:port is refused at once.
bool connection_refused(std::uint16_t port);

}  // namespace mireudam::testing
