#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/process_wait.h"
#include "platform/single_instance.h"

namespace mireudam::platform {
namespace {

constexpr std::string_view kShownLine = "shown\n";
constexpr std::string_view kEndingLine = "ending\n";
// A start that finds the name held again after waiting (another start was quicker) tries anew;
// three rounds cover any sensible race.
constexpr int kClaimRounds = 3;

sockaddr_un address_of(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: a leading zero byte, no file on disk.
  const std::size_t size = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

bool peer_credentials(int socket, ucred& credentials) {
  socklen_t size = sizeof credentials;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
}

bool peer_is_own_account(int socket) {
  ucred credentials{};
  return peer_credentials(socket, credentials) && credentials.uid == ::getuid();
}

enum class Answer { kShown, kEnding, kSilent };

// Reads the running copy's one-line answer. A close without an answer, a reset or anything else
// than "shown" means the copy is on its way out.
Answer read_answer(int socket, std::chrono::milliseconds wait) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (line.find('\n') == std::string::npos && line.size() < 32) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Answer::kSilent;
    pollfd watched{socket, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Answer::kSilent;
    if (ready < 0) return Answer::kEnding;
    char buffer[32];
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Answer::kEnding;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line == kShownLine ? Answer::kShown : Answer::kEnding;
}

}  // namespace

SingleInstance::SingleInstance(std::string_view identifier, InstanceWaits waits)
    : name_(fmt::format("{}-{}", identifier, ::getuid())), waits_(waits) {}

SingleInstance::~SingleInstance() {
  if (listener_ >= 0) ::close(listener_);
}

InstanceClaim SingleInstance::claim() {
  socklen_t length = 0;
  const sockaddr_un address = address_of(name_, length);
  const sockaddr* target = reinterpret_cast<const sockaddr*>(&address);
  for (int round = 0; round < kClaimRounds; ++round) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client >= 0 && ::connect(client, target, length) == 0) {
      ucred holder{};
      if (!peer_credentials(client, holder) || holder.uid != ::getuid()) {
        ::close(client);
        return InstanceClaim::kUnavailable;
      }
      // MSG_NOSIGNAL: the running copy may close first; that must not end this start.
      (void)!::send(client, "show\n", 5, MSG_NOSIGNAL);
      const Answer answer = read_answer(client, waits_.answer);
      ::close(client);
      if (answer != Answer::kEnding) return InstanceClaim::kHandedOver;
      wait_for_process_exit(static_cast<std::uint32_t>(holder.pid), waits_.ending);
      continue;
    }
    if (client >= 0) ::close(client);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return InstanceClaim::kUnavailable;
    if (::bind(listener, target, length) == 0 && ::listen(listener, 8) == 0) {
      listener_ = listener;
      return InstanceClaim::kFirst;
    }
    const bool taken = errno == EADDRINUSE;
    ::close(listener);
    if (!taken) return InstanceClaim::kUnavailable;
    // Another start took the name between our connect and bind: ask it in the next round.
  }
  return InstanceClaim::kUnavailable;
}

bool SingleInstance::accept_request(bool ending) {
  if (listener_ < 0) return false;
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  const bool ours = peer_is_own_account(connection);
  if (ours) {
    const std::string_view answer = ending ? kEndingLine : kShownLine;
    (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
  ::close(connection);
  return ours && !ending;
}

}  // namespace mireudam::platform
