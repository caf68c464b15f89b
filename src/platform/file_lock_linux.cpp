/*
 * Builds one lock out of two non-blocking flocks, on the lock file first and then on its folder.
 * The file is opened, locked and compared with what the path names now, and this repeats if it was
 * swapped in between. A FileLock then owns both descriptors, and closing them is what unlocks.
 * Each failure on the way closes what was opened before it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.h"

namespace mireudam::platform {
namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// 0 when locked, else the errno of the failure.
int try_lock(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

FileLockError lock_error(int error_number) {
  // With LOCK_NB this is how flock reports a conflicting holder; other errors count as kLock.
  if (error_number == EWOULDBLOCK) {
    return FileLockError{LockFailure::kHeld, os_error_from_errno(error_number)};
  }
  return FileLockError{LockFailure::kLock, os_error_from_errno(error_number)};
}

// Whether `fd` is still the file at `path`: it may have been deleted or replaced between our
// open and our lock, and a lock on a file nobody else can find guards nothing.
bool still_at_path(int fd, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // An inode number is unique only within its device, so both must match.
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : file_fd_(std::exchange(other.file_fd_, -1)),
      folder_fd_(std::exchange(other.folder_fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // Without this test a self-move would release the lock it is meant to keep.
  if (this != &other) {
    release();
    file_fd_ = std::exchange(other.file_fd_, -1);
    folder_fd_ = std::exchange(other.folder_fd_, -1);
  }
  return *this;
}

void FileLock::keep_until_exit() && {
  // Forgetting the numbers leaves the destructor nothing to close, so the descriptors stay open
  // and locked until the process ends.
  file_fd_ = -1;
  folder_fd_ = -1;
}

void FileLock::release() {
  // The folder goes first, so a locker arriving between the two closes is still refused at the
  // file.
  if (folder_fd_ >= 0) ::close(std::exchange(folder_fd_, -1));
  if (file_fd_ >= 0) ::close(std::exchange(file_fd_, -1));
}

Result<FileLock, FileLockError> lock_file_exclusive(const std::filesystem::path& path) {
  constexpr int kAttempts = 3;
  int file_fd = -1;
  // Only a file that was swapped leads to another attempt; an open error or a held lock returns at
  // once. After three swapped files the caller gets ESTALE as kLock.
  for (int attempt = 0; attempt < kAttempts && file_fd < 0; ++attempt) {
    const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(FileLockError{LockFailure::kOpen, last_os_error()});
    if (const int error = try_lock(fd); error != 0) {
      ::close(fd);
      return fail(lock_error(error));
    }
    if (still_at_path(fd, path)) {
      file_fd = fd;
    } else {
      ::close(fd);
    }
  }
  if (file_fd < 0) return fail(FileLockError{LockFailure::kLock, os_error_from_errno(ESTALE)});

  std::filesystem::path folder = path.parent_path();
  // A bare name such as app.lock has an empty parent, and opening an empty path fails with ENOENT.
  if (folder.empty()) folder = ".";
  const int folder_fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    const OsError error = last_os_error();
    ::close(file_fd);
    return fail(FileLockError{LockFailure::kLock, error});
  }
  // Two different lock files in the same folder also exclude each other here: the second locker
  // gets its file but is refused the folder with kHeld.
  if (const int error = try_lock(folder_fd); error != 0) {
    ::close(folder_fd);
    ::close(file_fd);
    return fail(lock_error(error));
  }
  return FileLock(file_fd, folder_fd);
}

}  // namespace mireudam::platform
