// TCP sockets for the program's own loopback servers that serve one thread per connection: a
// listener on 127.0.0.1 with a port the system picks, and the connections it accepts. A
// connection tells its peer's address and whether the connecting socket belongs to the account
// this program runs as (read from the kernel's socket tables), and it can be shut from another
// thread so that a thread blocked reading it wakes at once.
// Thread rule: a socket is read and written by one thread; shut_down() and peer_gone() may be
// called from any thread while it lives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// A numeric address and a port, as the system gave them.
struct SocketAddress {
  std::string ip;  // "127.0.0.1", "::1"
  std::uint16_t port = 0;
  // "127.0.0.1:8080", "[::1]:8080".
  std::string text() const;
};

// IPv4 with first octet 127, or IPv6 ::1 exactly (an IPv4-mapped address does not count); an
// address that does not parse is not loopback.
bool is_loopback_ip(std::string_view numeric_address);

// Whether the socket at the other end of the connected descriptor `fd` belongs to the account
// this program runs as; false when that cannot be told.
bool peer_socket_from_this_user(int fd);

class TcpConnection {
 public:
  explicit TcpConnection(int fd) : fd_(fd) {}
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TcpConnection& operator=(TcpConnection&&) = delete;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  int descriptor() const { return fd_; }
  std::optional<SocketAddress> peer() const;
  std::optional<SocketAddress> local() const;
  bool from_this_user() const { return peer_socket_from_this_user(fd_); }

  // Up to `size` bytes, waiting as long as it takes; 0 when the peer closed or the socket was
  // shut, -1 on an error.
  ssize_t read(char* data, std::size_t size);
  // Looks at the first `size` bytes without taking them, waiting until that many have come or
  // the peer closed; fewer when it closed (or on an error).
  std::string peek(std::size_t size);
  // Writes everything; false when the peer went away or the socket was shut.
  bool write(const char* data, std::size_t size);
  // Whether the peer has closed its end (or the connection broke).
  bool peer_gone() const;
  // Ends both directions now; later reads give 0 and writes fail.
  void shut_down() const;

 private:
  int fd_;
};

class TcpListener {
 public:
  // A listener on 127.0.0.1, port chosen by the system; the error of bind, listen or reading
  // the bound address.
  static Result<TcpListener, OsError> open_loopback();
  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
  TcpListener& operator=(TcpListener&&) = delete;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t port() const { return port_; }
  // The next connection, none when `wait` passes first, or the accept error.
  Result<std::optional<TcpConnection>, OsError> accept(std::chrono::milliseconds wait);

 private:
  TcpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace mireudam::platform
