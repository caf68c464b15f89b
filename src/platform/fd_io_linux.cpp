#include "platform/fd_io_linux.h"

#include <unistd.h>

#include <cerrno>

namespace mireudam::platform::detail {

Result<void, OsError> write_all_to(int fd, std::string_view bytes) {
  if (fd < 0) return fail(os_error_from_errno(EBADF));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace mireudam::platform::detail
