// A short-lived HTTP listener on the loopback interface for a sign-in callback: 127.0.0.1 on a
// port the system picks, and [::1] on the same port when IPv6 is there. Connections are taken one
// at a time; each tells which local account owns the connecting socket, so a request from
// another account of the same computer can be dropped unanswered.
// Thread rule: a listener and its connections belong to one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

class LoopbackConnection {
 public:
  explicit LoopbackConnection(int fd) : fd_(fd) {}
  ~LoopbackConnection();
  LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LoopbackConnection& operator=(LoopbackConnection&&) = delete;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  // Whether the connecting socket belongs to the account this program runs as (read from the
  // kernel's socket tables); false when that cannot be told.
  bool from_this_user() const;
  // The bytes read until they hold "\r\n", reach `limit`, the peer closes, a read fails or
  // `patience` has passed; reads take at most 2,048 bytes each.
  std::string read_request_start(std::size_t limit, std::chrono::milliseconds patience);
  // Writes `bytes`, then shuts the sending side down; failures are ignored.
  void reply(std::string_view bytes);

 private:
  int fd_;
};

class LoopbackListener {
 public:
  // Fails with the error of the IPv4 socket; a failed IPv6 one is left out.
  static Result<LoopbackListener, OsError> open();
  ~LoopbackListener();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  bool has_ipv6() const { return ipv6_fd_ >= 0; }
  // The next connection on either socket; nothing when `until` passes or `stop` fires first. A
  // failed accept is skipped.
  std::optional<LoopbackConnection> accept(std::chrono::steady_clock::time_point until,
                                           std::stop_token stop);

 private:
  LoopbackListener(int ipv4, int ipv6, std::uint16_t port)
      : ipv4_fd_(ipv4), ipv6_fd_(ipv6), port_(port) {}
  int ipv4_fd_ = -1;
  int ipv6_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace mireudam::platform
