/*
 * Implements streamed file access and folder listing directly on POSIX descriptors. Each open goes
 * through one helper that retries on EINTR and sets close-on-exec; the descriptor then belongs to
 * an input or output object, or to the directory stream of a listing. The fuller listing is built
 * on the name-and-kind one and adds a path to each entry. Failures come back as OsError values
 * taken from errno, so errno has to be read before another system call can change it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fd_io_linux.h"
#include "platform/stream_files.h"

namespace mireudam::platform {
namespace {

// On failure returns a negative number with errno as open left it, so callers must fetch the error
// at once. `mode` matters only with O_CREAT, and the umask can narrow it further.
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Must be given an open descriptor, since the destructor closes it without a check. Copying is
// deleted because two owners would close the same number twice, the second time perhaps hitting an
// unrelated file.
class LocalInputFile final : public InputFile {
 public:
  explicit LocalInputFile(int fd) : fd_(fd) {}
  ~LocalInputFile() override { ::close(fd_); }
  LocalInputFile(const LocalInputFile&) = delete;
  LocalInputFile& operator=(const LocalInputFile&) = delete;

  Result<std::size_t, OsError> read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, capacity);
      // A short count is passed on as it is; a caller that wants a full buffer has to keep reading
      // until 0.
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return fail(last_os_error());
    }
  }

  Result<std::uint64_t, OsError> size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return fail(last_os_error());
    return static_cast<std::uint64_t>(info.st_size);
  }

 private:
  int fd_;
};

class LocalOutputFile final : public OutputFile {
 public:
  explicit LocalOutputFile(int fd) : fd_(fd) {}
  ~LocalOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalOutputFile(const LocalOutputFile&) = delete;
  LocalOutputFile& operator=(const LocalOutputFile&) = delete;

  Result<void, OsError> write_all(std::string_view bytes) override {
    return detail::write_all_to(fd_, bytes);
  }

  Result<void, OsError> seek(std::uint64_t offset) override {
    if (fd_ < 0) return fail(os_error_from_errno(EBADF));
    // The position may lie beyond the end; a later write there leaves a gap that reads as zeros.
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(last_os_error());
    return {};
  }

  Result<void, OsError> sync() override { return detail::sync_descriptor(fd_); }

  Result<void, OsError> close() override { return detail::close_descriptor(fd_); }

 private:
  int fd_;
};

PathKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::kFile;
  if (S_ISDIR(mode)) return PathKind::kFolder;
  if (S_ISLNK(mode)) return PathKind::kLink;
  return PathKind::kOther;
}

// Takes the type readdir already delivered, which saves a stat per entry. Only DT_UNKNOWN, which
// some file systems report, goes on to the lookup below.
Result<PathKind, OsError> item_kind(int folder_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return PathKind::kFile;
    case DT_DIR:
      return PathKind::kFolder;
    case DT_LNK:
      return PathKind::kLink;
    case DT_UNKNOWN:
      break;
    default:
      return PathKind::kOther;
  }
  struct stat info {};
  // Looking the name up relative to the open folder keeps the answer right even if the folder's
  // path is renamed meanwhile. AT_SYMLINK_NOFOLLOW makes a link come out as kLink, in line with
  // DT_LNK above.
  if (::fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(last_os_error());
  }
  return kind_of_mode(info.st_mode);
}

}  // namespace

Result<std::unique_ptr<InputFile>, OsError> LocalStreamFiles::open_input(
    const std::filesystem::path& path) {
  const int fd = open_retrying(path, O_RDONLY);
  if (fd < 0) return fail(last_os_error());
  return std::unique_ptr<InputFile>(std::make_unique<LocalInputFile>(fd));
}

Result<std::unique_ptr<OutputFile>, OsError> LocalStreamFiles::create_output(
    const std::filesystem::path& path) {
  // 0600 applies only when the file is created here; an existing file loses its content but keeps
  // its mode.
  const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return fail(last_os_error());
  return std::unique_ptr<OutputFile>(std::make_unique<LocalOutputFile>(fd));
}

Result<std::unique_ptr<OutputFile>, OsError> create_new_output(const std::filesystem::path& path) {
  // O_EXCL makes the existence check and the creation one step, so no other process can slip a
  // file in between.
  const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_os_error());
  return std::unique_ptr<OutputFile>(std::make_unique<LocalOutputFile>(fd));
}

Result<std::uint64_t, OsError> free_space(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return fail(last_os_error());
  // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize. It is
  // widened before multiplying: 2,000,000 blocks of 4096 bytes give 8,192,000,000, more than 32
  // bits hold.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

StreamFiles& local_stream_files() {
  static LocalStreamFiles files;
  return files;
}

Result<std::vector<NamedItem>, OsError> list_named_items(const std::filesystem::path& folder) {
  const int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fail(last_os_error());
  // On success the directory stream owns fd, and closedir closes it. On failure fd is still ours
  // to close, after the error is saved, because close may change errno.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const OsError error = last_os_error();
    ::close(fd);
    return fail(error);
  }
  std::vector<NamedItem> items;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each round so that a value left by earlier calls is not taken for a failure.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno == 0) break;
      const OsError error = last_os_error();
      ::closedir(dir);
      return fail(error);
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    auto kind = item_kind(fd, *entry);
    if (!kind) {
      ::closedir(dir);
      return fail(kind.error());
    }
    items.push_back(NamedItem{entry->d_name, *kind});
  }
  ::closedir(dir);  // closes fd too
  return items;
}

Result<std::vector<FolderItem>, OsError> list_folder_items(const std::filesystem::path& folder) {
  auto named = list_named_items(folder);
  if (!named) return fail(std::move(named).error());
  std::vector<FolderItem> items;
  items.reserve(named->size());
  for (NamedItem& item : *named) {
    // The path is built before the name is moved out of `item`; the other way round it would be
    // made from a moved-from string.
    std::filesystem::path path = folder / item.name;
    items.push_back(FolderItem{std::move(item.name), std::move(path), item.kind});
  }
  return items;
}

Result<PathStatus, OsError> path_status(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a link whose target is missing fails with ENOENT.
  if (::stat(path.c_str(), &info) != 0) return fail(last_os_error());
  PathStatus status;
  status.kind = kind_of_mode(info.st_mode);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return status;
}

}  // namespace mireudam::platform
