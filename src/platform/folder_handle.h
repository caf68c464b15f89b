// FolderHandle: an open folder, held so that later checks and creations act on the very folder
// that was checked, not on whatever its path names a moment later. Move-only; closes on
// destruction. Thread rule: one owner at a time; the calls on it are thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The names of the entries of the open folder ("." and ".." left out), as raw bytes.
Result<std::vector<std::string>, OsError> entry_names(const FolderHandle& folder);

}  // namespace mireudam::platform
