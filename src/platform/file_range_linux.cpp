/*
 * Answers one bounded slice of a file through a descriptor opened for that call alone. The length
 * is measured on the open descriptor, the wanted range is clamped to it, and the bytes are read at
 * an explicit position. Failures after the open are kept in the answer, so the descriptor is
 * closed on each path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd_io_linux.h"
#include "platform/file_range.h"

namespace mireudam::platform {

namespace {

// Reads exactly `count` bytes at `start`; the loop only resumes after a signal or a partial read
// of a very large request, it never reads past the count.
Result<std::string, OsError> read_exactly(int fd, std::uint64_t start, std::uint64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(start + done));
    // An interrupted call leaves the done count unchanged, so the same remainder is asked for
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_os_error());
    if (got == 0) return fail(os_error_from_errno(EIO));
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

Result<std::string, OsError> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                             std::uint64_t length) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  struct stat info {};
  Result<std::string, OsError> answer = std::string();
  if (::fstat(fd, &info) != 0) {
    answer = fail(last_os_error());
  } else {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t start = std::min(offset, size);
    // With 100 bytes, offset 90 and length 50, start is 90 and count is min(50, 10, cap) = 10.
    // Clamping start first keeps size - start from wrapping below zero.
    const std::uint64_t count = std::min({length, size - start, kMaxRangeBytes});
    if (count > 0) answer = read_exactly(fd, start, count);
  }
  (void)detail::close_descriptor(fd);
  return answer;
}

}  // namespace mireudam::platform
