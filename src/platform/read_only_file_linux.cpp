/*
 * Opens regular files without following a link in the last path component and reads them by
 * position. Both open functions pass their descriptor to checked(), which looks at the opened file
 * itself, not at the path again, and either wraps the descriptor or closes it. Reads use pread, so
 * they share no file position, and the object holds nothing but the descriptor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/fd_io_linux.h"
#include "platform/read_only_file.h"

namespace mireudam::platform {
namespace {

// O_NONBLOCK keeps an open of a pipe from waiting for a writer; it changes nothing for the
// regular files that are the only ones kept.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

int open_at(int folder_fd, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(folder_fd, path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Takes over `fd`. A negative one is reported through errno, so nothing may run between the failed
// open and this call that could change errno.
Result<ReadOnlyFile, OsError> ReadOnlyFile::checked(int fd) {
  if (fd < 0) return fail(last_os_error());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved before the close, which may overwrite errno.
    const OsError error = last_os_error();
    (void)detail::close_descriptor(fd);
    return fail(error);
  }
  if (!S_ISREG(info.st_mode)) {
    (void)detail::close_descriptor(fd);
    return fail(os_error_from_errno(EINVAL));
  }
  return ReadOnlyFile(fd);
}

Result<ReadOnlyFile, OsError> ReadOnlyFile::open_no_follow(const std::filesystem::path& path) {
  return checked(open_at(AT_FDCWD, path.c_str(), kReadFlags));
}

Result<ReadOnlyFile, OsError> ReadOnlyFile::open_in_folder_no_follow(
    const std::filesystem::path& folder, std::string_view name) {
  int folder_fd =
      open_at(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) return fail(last_os_error());
  const std::string file(name);
  // Resolved from the held folder descriptor, so renaming or replacing the folder's path meanwhile
  // does not lead to another folder.
  const int fd = open_at(folder_fd, file.c_str(), kReadFlags);
  const OsError open_error = fd < 0 ? last_os_error() : OsError{};
  (void)detail::close_descriptor(folder_fd);
  if (fd < 0) return fail(open_error);
  return checked(fd);
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)detail::close_descriptor(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) (void)detail::close_descriptor(fd_);
}

Result<std::uint64_t, OsError> ReadOnlyFile::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return fail(last_os_error());
  return static_cast<std::uint64_t>(info.st_size);
}

Result<void, OsError> ReadOnlyFile::read_exactly_at(std::uint64_t offset, char* buffer,
                                                    std::size_t count) const {
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  std::size_t done = 0;
  while (done < count) {
    // Written as a subtraction because offset + done could wrap around; past this check the sum
    // fits off_t.
    if (offset > kMaxOffset - done) return fail(os_error_from_errno(EINVAL));
    const ssize_t got =
        ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_os_error());
    // End of file too early: 4 bytes from offset 8 of a 10-byte file read 2, then 0, and fail
    // here. A count of 0 succeeds without reading.
    if (got == 0) return fail(os_error_from_errno(EIO));
    done += static_cast<std::size_t>(got);
  }
  return {};
}

Result<std::string, OsError> ReadOnlyFile::read_at(std::uint64_t offset, std::size_t count) const {
  std::string bytes(count, '\0');
  if (auto read = read_exactly_at(offset, bytes.data(), count); !read) {
    return fail(std::move(read).error());
  }
  return bytes;
}

}  // namespace mireudam::platform
