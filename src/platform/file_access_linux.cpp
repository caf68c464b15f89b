#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fd_io_linux.h"
#include "platform/file_access.h"

namespace mireudam::platform {

namespace {

// Reads an open descriptor from its start to its end and closes it. The size it has now is read
// into at once, so a file that does not grow meanwhile takes one copy and no regrowth. The size
// comes from a seek to the end (far cheaper than a stat on every record file of a load), and the
// reads then name their offsets; what cannot seek is read as it comes. Room beyond the first
// 64 KiB is made for the size only once a read has shown that the descriptor holds data: a
// folder's seek gives a size of its own.
Result<std::string, OsError> read_to_end(int fd) {
  constexpr std::size_t kFirstRead = 65536;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  const bool seekable = end >= 0;
  const std::size_t sized = end > 0 ? static_cast<std::size_t>(end) + 1 : 0;
  std::string content;
  content.resize(std::min(sized, kFirstRead));
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      content.resize(filled > 0 && sized > filled ? sized : std::max(kFirstRead, filled * 2));
    }
    const ssize_t got = seekable ? ::pread(fd, content.data() + filled, content.size() - filled,
                                           static_cast<off_t>(filled))
                                 : ::read(fd, content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const OsError error = last_os_error();
      ::close(fd);
      return fail(error);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // Asked for one byte more than the size the seek gave and given exactly that size: the file
    // ended there when it was read, so no further read is needed to find its end.
    if (seekable && filled < content.size() && static_cast<off_t>(filled) == end) break;
  }
  ::close(fd);
  content.resize(filled);
  return content;
}

Result<std::string, OsError> read_with_flags(int folder_fd, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(folder_fd, path, O_RDONLY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  return read_to_end(fd);
}

}  // namespace

Result<std::string, OsError> read_file(const std::filesystem::path& path) {
  return read_with_flags(AT_FDCWD, path.c_str(), 0);
}

Result<std::string, OsError> read_file_no_follow(const std::filesystem::path& path) {
  return read_with_flags(AT_FDCWD, path.c_str(), O_NOFOLLOW);
}

Result<std::string, OsError> read_file_in(const FolderHandle& folder, const std::string& name) {
  return read_with_flags(folder.fd(), name.c_str(), 0);
}

Result<std::uint64_t, OsError> file_size(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(last_os_error());
  return static_cast<std::uint64_t>(info.st_size);
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool path_resolves(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_plain_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_not_found_error(const OsError& error) { return error.code == ENOENT; }

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<void, OsError> AppendFile::write_all(std::string_view bytes) {
  return detail::write_all_to(fd_, bytes);
}

Result<AppendFile, OsError> open_for_append(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  return AppendFile(fd);
}

Result<AppendFile, OsError> create_file_no_follow(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  return AppendFile(fd);
}

Result<void, OsError> replace_file_no_follow(const std::filesystem::path& path,
                                             std::string_view bytes) {
  // Whatever is at the path (a file, or a link planted there) goes first, as itself.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
  return write_new_file(path, bytes);
}

Result<void, OsError> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  AppendFile file(fd);
  return file.write_all(bytes);
}

Result<FileIdentity, OsError> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(last_os_error());
  auto nanoseconds = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return FileIdentity{nanoseconds(info.st_mtim), nanoseconds(info.st_ctim),
                   static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino)};
}

Result<void, OsError> make_owner_executable(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), 0700) != 0) return fail(last_os_error());
  return {};
}

}  // namespace mireudam::platform
