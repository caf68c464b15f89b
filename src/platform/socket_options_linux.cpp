/*
 * Sets single options on a given socket, and ends reading on connections by walking the process's
 * own descriptors in /proc/self/fd and picking those whose local port matches.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/socket_options.h"

namespace mireudam::platform {
namespace {

// The local port of a connected IPv4 or IPv6 socket; none for anything else (a file, a pipe, a
// listening socket).
std::optional<int> connected_local_port(int descriptor) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return std::nullopt;
  }
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  // A listening socket has the same local port but no peer; this call fails for it and so keeps it
  // out of the shutdown.
  if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    return std::nullopt;
  }
  if (local.ss_family == AF_INET) {
    // Ports are stored in network order: 8080 is the bytes 1F 90, which a little-endian machine
    // would read as 36895 without ntohs.
    return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
  }
  if (local.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
  }
  return std::nullopt;
}

}  // namespace

void allow_address_reuse(int socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void send_without_delay(int socket) {
  int yes = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void end_reading_of_connections(int port) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    int descriptor = -1;
    auto [at, parsed] = std::from_chars(name.data(), name.data() + name.size(), descriptor);
    // The whole name must be a number, not just its beginning.
    if (parsed != std::errc() || at != name.data() + name.size()) continue;
    // An empty optional differs from every port, so files, pipes and the descriptor of this
    // directory walk are skipped here too.
    if (connected_local_port(descriptor) != port) continue;
    ::shutdown(descriptor, SHUT_RD);
  }
}

}  // namespace mireudam::platform
