// The owner of a connecting socket is read as peer_socket_from_this_user reads it (tcp_socket.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/loopback_listener.h"
#include "platform/tcp_socket.h"

namespace mireudam::platform {
namespace {

using Clock = std::chrono::steady_clock;
// The longest that accept() sleeps before it looks at the stop token again.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Gives a listening descriptor, or -1 with errno still telling which error stopped it.
int listen_on(const sockaddr* address, socklen_t length, int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (family == AF_INET6) {
    // Keeps this socket to IPv6 alone; IPv4 has its own socket on the same port.
    const int only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
  }
  if (::bind(fd, address, length) != 0 || ::listen(fd, 16) != 0) {
    // close() may change errno, so the first error is put back for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

LoopbackConnection::~LoopbackConnection() { close_fd(fd_); }

bool LoopbackConnection::from_this_user() const { return peer_socket_from_this_user(fd_); }

std::string LoopbackConnection::read_request_start(std::size_t limit,
                                                   std::chrono::milliseconds patience) {
  const Clock::time_point until = Clock::now() + patience;
  std::string bytes;
  char buffer[2048];
  // The whole text is searched each time, since "\r\n" may arrive split over two reads.
  while (bytes.size() < limit && bytes.find("\r\n") == std::string::npos) {
    // Counted from one fixed deadline, so a peer that sends byte by byte cannot stretch the wait.
    // Less than 1 ms left rounds to 0 and ends the loop; a negative timeout would make poll wait
    // without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    // Never reads past `limit`: with 5,000, full reads take 2,048, 2,048 and then 904 bytes.
    const ssize_t got = ::recv(fd_, buffer, std::min(sizeof(buffer), limit - bytes.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

void LoopbackConnection::reply(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the program. A partial send goes round again with the rest.
    const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  ::shutdown(fd_, SHUT_WR);
}

Result<LoopbackListener, OsError> LoopbackListener::open() {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int ipv4 = listen_on(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4), AF_INET);
  if (ipv4 < 0) return fail(last_os_error());
  // The bind used port 0; getsockname overwrites v4 with the port the system chose, which the IPv6
  // socket then needs.
  socklen_t length = sizeof(v4);
  if (::getsockname(ipv4, reinterpret_cast<sockaddr*>(&v4), &length) != 0) {
    const OsError error = last_os_error();
    ::close(ipv4);
    return fail(error);
  }
  const std::uint16_t port = ntohs(v4.sin_port);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_loopback;
  v6.sin6_port = htons(port);
  const int ipv6 = listen_on(reinterpret_cast<const sockaddr*>(&v6), sizeof(v6), AF_INET6);
  return LoopbackListener(ipv4, ipv6, port);
}

LoopbackListener::~LoopbackListener() {
  close_fd(ipv4_fd_);
  close_fd(ipv6_fd_);
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : ipv4_fd_(other.ipv4_fd_), ipv6_fd_(other.ipv6_fd_), port_(other.port_) {
  // -1 makes the moved-from destructor close nothing, so each descriptor has one owner.
  other.ipv4_fd_ = -1;
  other.ipv6_fd_ = -1;
}

std::optional<LoopbackConnection> LoopbackListener::accept(Clock::time_point until,
                                                           std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready[2] = {{ipv4_fd_, POLLIN, 0}, {ipv6_fd_, POLLIN, 0}};
    // Waits in slices: with 250 ms left, polls of up to 100, 100 and 50 ms.
    const int wait = static_cast<int>(std::min(left, std::chrono::milliseconds(kStopCheck)).count());
    const int polled = ::poll(ready, ipv6_fd_ >= 0 ? 2 : 1, wait);
    // A timed-out slice and an interrupted poll both return to the stop and deadline checks.
    if (polled <= 0) continue;
    for (const pollfd& socket : ready) {
      if (socket.fd < 0 || (socket.revents & POLLIN) == 0) continue;
      const int fd = ::accept4(socket.fd, nullptr, nullptr, SOCK_CLOEXEC);
      // When both sockets are ready IPv4 goes first; the IPv6 connection stays queued for the next
      // call.
      if (fd >= 0) return LoopbackConnection(fd);
    }
  }
}

}  // namespace mireudam::platform
