// An exclusive lock on a file, held until the FileLock is destroyed (or, once kept, until the
// process ends; the system then releases it). A lock is never waited for: when another holder
// has it, locking fails at once. The lock belongs to the open file, so a second descriptor in
// the same process is refused like another process, and because every descriptor is
// close-on-exec, child processes never inherit it.
//
// The folder that holds the lock file is locked as well: a lock file deleted while held would
// otherwise let the next locker create a fresh one and lock that.
// Thread rule: a FileLock is a move-only value; lock_file_exclusive may run on any thread.
#pragma once

#include <filesystem>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

class FileLock {
 public:
  FileLock() = default;
  FileLock(int file_descriptor, int folder_descriptor)
      : file_fd_(file_descriptor), folder_fd_(folder_descriptor) {}
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return file_fd_ >= 0; }
  // Keeps the lock until the process ends: the descriptors are never closed.
  void keep_until_exit() &&;

 private:
  void release();
  int file_fd_ = -1;
  int folder_fd_ = -1;
};

enum class LockFailure {
  kOpen,  // the lock file could not be opened or created
  kHeld,  // another holder has the lock
  kLock,  // locking failed for another reason
};

struct FileLockError {
  LockFailure failure = LockFailure::kLock;
  OsError os;
};

// Opens `path` for reading and writing (created 0600 when missing, never truncated; its content
// is never read or written) and locks it and its folder exclusively.
Result<FileLock, FileLockError> lock_file_exclusive(const std::filesystem::path& path);

}  // namespace mireudam::platform
