// The owner of a connecting socket is read from /proc/net/tcp and /proc/net/tcp6: each row holds
// a socket's local and remote address as "<address hex>:<port hex>" (the address as the kernel
// stores it, printed as 32-bit words) and its owner's uid in the eighth column. The connecting
// socket is the row whose local address is our peer and whose remote address is us.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/tcp_socket.h"

namespace mireudam::platform {
namespace {

std::string table_text(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return fmt::format("{:08X}:{:04X}", v4.sin_addr.s_addr, ntohs(v4.sin_port));
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  std::string text;
  // Each 32-bit word is printed in native order, so on a little-endian machine ::1 ends in
  // "01000000".
  for (int word = 0; word < 4; ++word) {
    std::uint32_t value = 0;
    std::memcpy(&value, v6.sin6_addr.s6_addr + word * 4, sizeof(value));
    text += fmt::format("{:08X}", value);
  }
  return text + fmt::format(":{:04X}", ntohs(v6.sin6_port));
}

// Scans row by row for the exact pair of addresses; a table that cannot be opened gives no owner,
// just like a missing row.
std::optional<long> owner_in_table(const char* table, const std::string& local,
                                   const std::string& remote) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream columns(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits;
    long uid = -1;
    // Queue sizes and timer fields are pairs joined by a colon, so each pair reads as one word and
    // the uid comes eighth. A row that ends earlier leaves uid at -1 and is skipped.
    columns >> slot >> local_address >> remote_address >> state >> queues >> timer >> retransmits >>
        uid;
    if (local_address == local && remote_address == remote && uid >= 0) return uid;
  }
  return std::nullopt;
}

std::optional<SocketAddress> address_of(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text)) == nullptr) return std::nullopt;
    return SocketAddress{text, ntohs(v4.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text)) == nullptr) return std::nullopt;
    return SocketAddress{text, ntohs(v6.sin6_port)};
  }
  return std::nullopt;
}

// `get` is getpeername or getsockname, which share one signature; if it fails, for instance on a
// socket no longer connected, the result is empty.
template <class Get>
std::optional<SocketAddress> socket_address(int fd, Get get) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (get(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return address_of(address);
}

}  // namespace

std::string SocketAddress::text() const {
  // Only IPv6 text contains a colon; the brackets keep its last group apart from the port.
  if (ip.find(':') != std::string::npos) return fmt::format("[{}]:{}", ip, port);
  return fmt::format("{}:{}", ip, port);
}

bool is_loopback_ip(std::string_view numeric_address) {
  const std::string text(numeric_address);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return std::memcmp(&v6, &in6addr_loopback, sizeof(v6)) == 0;
  }
  return false;
}

bool peer_socket_from_this_user(int fd) {
  sockaddr_storage ours{};
  sockaddr_storage peer{};
  socklen_t ours_length = sizeof(ours);
  socklen_t peer_length = sizeof(peer);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    return false;
  }
  const char* table = peer.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp";
  // The peer's address goes in as local and ours as remote, because the wanted row describes the
  // other end. Swapped, the search would find our own socket, whose owner says nothing about the
  // peer.
  const auto owner = owner_in_table(table, table_text(peer), table_text(ours));
  return owner && *owner == static_cast<long>(::geteuid());
}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<SocketAddress> TcpConnection::peer() const {
  return socket_address(fd_, ::getpeername);
}

std::optional<SocketAddress> TcpConnection::local() const {
  return socket_address(fd_, ::getsockname);
}

ssize_t TcpConnection::read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::recv(fd_, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

std::string TcpConnection::peek(std::size_t size) {
  std::string bytes(size, '\0');
  for (;;) {
    // MSG_PEEK leaves the bytes queued, so the next read() returns them again.
    const ssize_t got = ::recv(fd_, bytes.data(), size, MSG_PEEK | MSG_WAITALL);
    if (got < 0 && errno == EINTR) continue;
    // An error gives an empty string, the same as a peer that closed without sending.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
}

bool TcpConnection::write(const char* data, std::size_t size) {
  while (size > 0) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t put = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    // Part of the data may already have been sent when this returns false.
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool TcpConnection::peer_gone() const {
  // POLLRDHUP has to be asked for, while the other three flags tested below are reported
  // regardless. The zero timeout makes this a check that never waits. A peer that shut down only
  // its sending side counts as gone too, even with unread bytes left.
  pollfd state{fd_, POLLRDHUP, 0};
  if (::poll(&state, 1, 0) <= 0) return false;
  return (state.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The descriptor stays open until the destructor, so its number cannot be reused while another
// thread is still blocked on it.
void TcpConnection::shut_down() const { ::shutdown(fd_, SHUT_RDWR); }

Result<TcpListener, OsError> TcpListener::open_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(last_os_error());
  // Zero-initialising leaves the port 0, which asks the system to pick one; getsockname then
  // overwrites `address` with the real port returned below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const OsError error = last_os_error();
    ::close(fd);
    return fail(error);
  }
  return TcpListener(fd, ntohs(address.sin_port));
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<TcpConnection>, OsError> TcpListener::accept(std::chrono::milliseconds wait) {
  pollfd ready{fd_, POLLIN, 0};
  // A wait of 0 only checks, and a negative one blocks without limit.
  const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
  if (polled < 0 && errno != EINTR) return fail(last_os_error());
  // An interrupting signal also ends up here, so an empty result can come before `wait` has
  // passed.
  if (polled <= 0) return std::optional<TcpConnection>();
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // The client may give up between poll and accept4; the listener is still usable, so this
    // counts as no connection and not as an error.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
      return std::optional<TcpConnection>();
    }
    return fail(last_os_error());
  }
  return std::optional<TcpConnection>(TcpConnection(fd));
}

}  // namespace mireudam::platform
