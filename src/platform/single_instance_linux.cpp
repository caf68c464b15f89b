#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/single_instance.h"

namespace mireudam::platform {
namespace {

sockaddr_un address_of(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: a leading zero byte, no file on disk.
  const std::size_t size = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

bool peer_is_own_account(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(std::string_view identifier)
    : name_(fmt::format("{}-{}", identifier, ::getuid())) {}

SingleInstance::~SingleInstance() {
  if (listener_ >= 0) ::close(listener_);
}

InstanceClaim SingleInstance::claim() {
  socklen_t length = 0;
  const sockaddr_un address = address_of(name_, length);
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client >= 0) {
    const sockaddr* target = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(client, target, length) == 0) {
      const bool ours = peer_is_own_account(client);
      // MSG_NOSIGNAL: the running copy may close first; that must not end this start.
      if (ours) (void)!::send(client, "show\n", 5, MSG_NOSIGNAL);
      ::close(client);
      return ours ? InstanceClaim::kHandedOver : InstanceClaim::kUnavailable;
    }
    ::close(client);
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return InstanceClaim::kUnavailable;
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 8) != 0) {
    ::close(listener);
    return InstanceClaim::kUnavailable;
  }
  listener_ = listener;
  return InstanceClaim::kFirst;
}

bool SingleInstance::accept_request() {
  if (listener_ < 0) return false;
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  const bool ours = peer_is_own_account(connection);
  ::close(connection);
  return ours;
}

}  // namespace mireudam::platform
