/*
 * Carries out file writing and folder changes with plain Linux calls, turning each failure into an
 * OsError. The three ways of opening a file share one helper and differ only in their flags; the
 * helper hands the descriptor to a writer object that owns it. Folder creation climbs to the
 * missing ancestors and flushes each parent after adding a name to it. Several steps decide by
 * errno, so it must be read before another system call can overwrite it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/fd_io_linux.h"
#include "platform/file_system.h"

namespace mireudam::platform {
namespace {

class LocalWritableFile final : public WritableFile {
 public:
  explicit LocalWritableFile(int fd) : fd_(fd) {}
  ~LocalWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is barred because two objects with one descriptor would both close it.
  LocalWritableFile(const LocalWritableFile&) = delete;
  LocalWritableFile& operator=(const LocalWritableFile&) = delete;

  Result<void, OsError> write_all(std::string_view bytes) override {
    return detail::write_all_to(fd_, bytes);
  }

  Result<void, OsError> sync() override { return detail::sync_descriptor(fd_); }

  Result<void, OsError> close() override { return detail::close_descriptor(fd_); }

  Result<std::uint64_t, OsError> seek_to_end() override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return fail(last_os_error());
    return static_cast<std::uint64_t>(end);
  }

  Result<void, OsError> truncate(std::uint64_t length) override {
    int done;
    do {
      // A length beyond the current end makes the file longer, and the added part reads as zero
      // bytes.
      done = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (done != 0 && errno == EINTR);
    if (done != 0) return fail(last_os_error());
    return {};
  }

 private:
  int fd_;
};

// Follows links, so a link that leads to a folder counts as a folder, while a dangling one does
// not.
bool is_existing_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir, then the flush of the folder that now holds the new name; that flush is best effort.
bool make_folder(FileSystem& files, const std::filesystem::path& path) {
  // Returns straight after a failed mkdir, since create_directories reads errno to learn why it
  // failed.
  if (::mkdir(path.c_str(), 0700) != 0) return false;
  // A bare name such as "data" has an empty parent path, which stands for the current folder.
  const std::filesystem::path parent = path.parent_path();
  (void)files.sync_folder(parent.empty() ? std::filesystem::path(".") : parent);
  return true;
}

Result<std::unique_ptr<WritableFile>, OsError> open_writable(const std::filesystem::path& path,
                                                              int flags) {
  int fd;
  do {
    // The mode counts only when O_CREAT makes a new file; an existing file keeps the permissions
    // it has.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  return std::unique_ptr<WritableFile>(std::make_unique<LocalWritableFile>(fd));
}

}  // namespace

// This and the next three defaults answer ENOTSUP, so an implementation that leaves them out still
// compiles and reports a plain error when they are called.
Result<std::uint64_t, OsError> WritableFile::seek_to_end() {
  return fail(os_error_from_errno(ENOTSUP));
}

Result<void, OsError> WritableFile::truncate(std::uint64_t) {
  return fail(os_error_from_errno(ENOTSUP));
}

Result<std::unique_ptr<WritableFile>, OsError> FileSystem::create_file_no_follow(
    const std::filesystem::path&) {
  return fail(os_error_from_errno(ENOTSUP));
}

Result<std::unique_ptr<WritableFile>, OsError> FileSystem::open_file_no_follow(
    const std::filesystem::path&) {
  return fail(os_error_from_errno(ENOTSUP));
}

Result<std::unique_ptr<WritableFile>, OsError> LocalFileSystem::create_for_writing(
    const std::filesystem::path& path) {
  return open_writable(path, O_CREAT | O_TRUNC);
}

Result<std::unique_ptr<WritableFile>, OsError> LocalFileSystem::create_file_no_follow(
    const std::filesystem::path& path) {
  return open_writable(path, O_CREAT | O_TRUNC | O_NOFOLLOW);
}

Result<std::unique_ptr<WritableFile>, OsError> LocalFileSystem::open_file_no_follow(
    const std::filesystem::path& path) {
  // Without O_CREAT a missing file fails with ENOENT, and without O_TRUNC the old content stays,
  // with writing starting at byte 0 until the position is moved.
  return open_writable(path, O_NOFOLLOW);
}

Result<void, OsError> LocalFileSystem::rename_replace(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  return {};
}

Result<void, OsError> LocalFileSystem::rename_no_replace(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int error = errno;
  // Only these three codes lead to the link fallback. Others, EEXIST among them, are final answers
  // about the paths themselves.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
    return fail(os_error_from_errno(error));
  }
  // A file system without the flag: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  // Until this unlink succeeds the file has both names. If it fails, the new name is taken away
  // again so that the caller finds the file only where it was.
  if (::unlink(from.c_str()) != 0) {
    const OsError unlink_error = last_os_error();
    (void)::unlink(to.c_str());
    return fail(unlink_error);
  }
  return {};
}

Result<void, OsError> LocalFileSystem::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

Result<void, OsError> LocalFileSystem::create_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};
  if (make_folder(*this, path)) return {};
  const int error = errno;
  // EEXIST also comes up for a plain file in the way, so the path is checked to be a folder.
  if (error == EEXIST && is_existing_directory(path)) return {};
  if (error != ENOENT) return fail(os_error_from_errno(error));
  // A missing ancestor: make the chain above first, then this folder.
  const std::filesystem::path parent = path.parent_path();
  // Ends the climb: an empty parent or a root, which is its own parent, leaves nothing higher to
  // create.
  if (parent.empty() || parent == path) return fail(os_error_from_errno(error));
  if (auto made = create_directories(parent); !made) return made;
  if (make_folder(*this, path)) return {};
  // The folder may have appeared since the first try, made by another process or by the climb
  // itself: for "a/b/" the parent path is "a/b", so the last mkdir finds it there already.
  const int retry_error = errno;
  if (retry_error == EEXIST && is_existing_directory(path)) return {};
  return fail(os_error_from_errno(retry_error));
}

Result<void, OsError> LocalFileSystem::sync_folder(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  Result<void, OsError> synced = detail::sync_descriptor(fd);
  Result<void, OsError> closed = detail::close_descriptor(fd);
  // The descriptor is closed even when the flush fails, and the flush error is the one reported
  // first.
  if (!synced) return synced;
  return closed;
}

FileSystem& local_file_system() {
  static LocalFileSystem files;
  return files;
}

bool is_access_or_in_use_error(const OsError& error) {
  switch (error.code) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

}  // namespace mireudam::platform
