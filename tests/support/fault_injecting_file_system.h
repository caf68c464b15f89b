// FaultInjectingFileSystem: a FileSystem for tests that passes every call on to another one
// (the real one by default), except the calls it was told to fail: "the third rename fails with
// EACCES", "every write fails with ENOSPC". A failed call does nothing and returns the OsError of
// the given error number; a short write passes its first bytes through before it fails. It also
// counts the calls of each kind.
// Thread rule: thread-safe; files it opens follow the wrapped file system's rule.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/file_system.h"

namespace mireudam::platform {

class FaultInjectingFileSystem final : public FileSystem {
 public:
  enum class Operation {
    kCreate,
    kWrite,
    kSync,
    kClose,
    kRename,
    kRemove,
    kCreateDirectories,
    kSyncFolder,
    kRenameNoReplace,
    kTruncate,
    kOpen  // open_file_no_follow; create_file_no_follow counts as kCreate
  };
  static constexpr int kEveryTime = -1;

  explicit FaultInjectingFileSystem(FileSystem& wrapped = local_file_system());

  // Lets the next `after` calls of `operation` through, then fails `times` of them (kEveryTime:
  // all of them from then on) with `error_number`. Replaces any earlier plan for `operation`.
  void inject_failure(Operation operation, int error_number, int times = 1, int after = 0);
  // Lets the next `after` writes through, then makes one write put only its first `written` bytes
  // into the file before it fails with `error_number`. Replaces any earlier plan for kWrite.
  void inject_short_write(std::size_t written, int error_number, int after = 0);
  // Makes the next call of `operation` throw std::runtime_error(`what`), as a fault deep inside
  // a library would, instead of failing with an error number. Replaces any earlier plan.
  void inject_exception(Operation operation, std::string what);
  // Forgets every plan; calls pass through again.
  void clear();
  // How many calls of `operation` were made so far, failed ones included.
  int calls(Operation operation) const;

  Result<std::unique_ptr<WritableFile>, OsError> create_for_writing(
      const std::filesystem::path& path) override;
  Result<void, OsError> rename_replace(const std::filesystem::path& from,
                                       const std::filesystem::path& to) override;
  Result<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                          const std::filesystem::path& to) override;
  Result<void, OsError> remove_file(const std::filesystem::path& path) override;
  Result<void, OsError> create_directories(const std::filesystem::path& path) override;
  Result<void, OsError> sync_folder(const std::filesystem::path& path) override;
  Result<std::unique_ptr<WritableFile>, OsError> create_file_no_follow(
      const std::filesystem::path& path) override;
  Result<std::unique_ptr<WritableFile>, OsError> open_file_no_follow(
      const std::filesystem::path& path) override;

  // Counts a call of `operation`; returns the error it must fail with, if any. Used by the
  // files this file system opens.
  Result<void, OsError> next_call(Operation operation);
  // For a write of `size` bytes: how many of them to pass through before failing with the
  // returned error (all of them and no error when the write is not planned to fail).
  struct WriteFault {
    std::size_t pass = 0;
    Result<void, OsError> error;
  };
  WriteFault next_write(std::size_t size);

 private:
  struct Plan {
    int error_number = 0;
    int times = 0;  // failures still to come; kEveryTime: no end
    int after = 0;  // calls still to let through first
    int calls = 0;
    std::size_t short_write = 0;  // kWrite only: bytes a failing write lets through
    std::string throw_what;       // non-empty: the next call throws this instead
  };
  static constexpr std::size_t kOperations = 11;

  Result<std::unique_ptr<WritableFile>, OsError> wrap(
      Result<std::unique_ptr<WritableFile>, OsError> file);

  FileSystem& wrapped_;  // Fixed after construction
  mutable std::mutex mu_;
  std::array<Plan, kOperations> plans_{};  // Guarded by mu_
};

}  // namespace mireudam::platform
