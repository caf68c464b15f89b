#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/process_wait.h"

namespace mireudam::platform {

void wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds timeout) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return;
  // A process descriptor, unlike the number, cannot be taken over by a new process; it is
  // close-on-exec by definition.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    break;  // ended, timed out or failed: all the same to the caller
  }
  ::close(fd);
}

}  // namespace mireudam::platform
