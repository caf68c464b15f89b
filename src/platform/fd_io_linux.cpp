/*
 * Wraps write, fsync and close so that a negative descriptor gives EBADF and a failed call gives
 * its OS error.
 */
#include "platform/fd_io_linux.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mireudam::platform::detail {

Result<void, OsError> write_all_to(int fd, std::string_view bytes) {
  if (fd < 0) return fail(os_error_from_errno(EBADF));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    // After a short write only the rest is sent: 3 of 10 bytes taken leaves 7 for the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void, OsError> sync_descriptor(int fd) {
  if (fd < 0) return fail(os_error_from_errno(EBADF));
  if (::fsync(fd) != 0) return fail(last_os_error());
  return {};
}

Result<void, OsError> close_descriptor(int& fd) {
  if (fd < 0) return fail(os_error_from_errno(EBADF));
  const int closing = std::exchange(fd, -1);
  // Linux has already released the descriptor when close reports EINTR, so this counts as closed.
  // Retrying could close a number another thread has just been given.
  if (::close(closing) != 0 && errno != EINTR) return fail(last_os_error());
  return {};
}

}  // namespace mireudam::platform::detail
