/*
 * Blocking reads that fold end of stream and failure into 0; the second waits in poll first, so
 * another descriptor can end the wait.
 */
#include "platform/pipe_read.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace mireudam::platform {

std::size_t read_pipe_chunk(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    return static_cast<std::size_t>(got);
  }
}

std::size_t read_pipe_chunk_until(int fd, int stop, std::span<char> buffer) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // Tested before reading, so a stop wins even when bytes are waiting on `fd`; they stay unread.
    if ((fds[1].revents & POLLIN) != 0) return 0;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    return static_cast<std::size_t>(got);
  }
}

}  // namespace mireudam::platform
