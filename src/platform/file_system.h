// FileSystem: the few file operations that writing a file safely needs, behind an interface so
// that tests can make any one of them fail (tests run as root, where permission bits stop
// nothing). `LocalFileSystem` is the real one. Files are created 0600 and folders 0700, so
// student records are never readable by other accounts; every descriptor is close-on-exec.
// Thread rule: `LocalFileSystem` is thread-safe; a `WritableFile` belongs to one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// A file open for writing. Destroying it closes it when close() was not called, ignoring errors.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `bytes`, however many system calls that takes.
  [[nodiscard]] virtual Result<void, OsError> write_all(std::string_view bytes) = 0;
  // Flushes the file's data to the disk.
  [[nodiscard]] virtual Result<void, OsError> sync() = 0;
  // Closes the file; further calls on it fail.
  [[nodiscard]] virtual Result<void, OsError> close() = 0;
  // Moves the write position to the end of the file and returns it: the file's length.
  [[nodiscard]] virtual Result<std::uint64_t, OsError> seek_to_end();
  // Cuts the file to `length` bytes (the write position stays where it was).
  [[nodiscard]] virtual Result<void, OsError> truncate(std::uint64_t length);
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `path` for writing, creating it with mode 0600 or truncating it when it exists.
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>, OsError> create_for_writing(
      const std::filesystem::path& path) = 0;
  // Renames `from` to `to` in one step, replacing `to` when it exists.
  [[nodiscard]] virtual Result<void, OsError> rename_replace(const std::filesystem::path& from,
                                                             const std::filesystem::path& to) = 0;
  // Renames `from` to `to` in one step only when nothing is at `to` (a dangling link counts as
  // something); fails with EEXIST otherwise and never replaces anything. Where the file system
  // refuses the no-replace rename, a file is hard-linked to `to` and then unlinked at `from`.
  [[nodiscard]] virtual Result<void, OsError> rename_no_replace(
      const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Deletes the file `path`.
  [[nodiscard]] virtual Result<void, OsError> remove_file(const std::filesystem::path& path) = 0;
  // Creates the folder `path` and every missing ancestor with mode 0700; an existing folder is
  // fine, a file in the way is an error. The real one flushes the folder holding each folder it
  // makes, so the new folder survives a power cut (best effort: the folder is made either way).
  [[nodiscard]] virtual Result<void, OsError> create_directories(
      const std::filesystem::path& path) = 0;
  // Flushes the folder `path` itself (its list of names) to the disk, so that a rename or a new
  // entry in it survives a power cut.
  [[nodiscard]] virtual Result<void, OsError> sync_folder(const std::filesystem::path& path) = 0;
  // Files that live in a folder of the program's own and must never be reached through a link
  // (uploads, copies into the materials folder): a link at `path` fails with ELOOP. Creates
  // `path` 0600 or empties it when it exists.
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>, OsError> create_file_no_follow(
      const std::filesystem::path& path);
  // Opens the existing file `path` for writing, never creating it and never following a link.
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>, OsError> open_file_no_follow(
      const std::filesystem::path& path);
};

class LocalFileSystem final : public FileSystem {
 public:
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
};

// The one real file system, for callers that have none handed in.
FileSystem& local_file_system();

// True for the errors that mean another program holds the file for a moment: permission denied
// (which is also how a file held open or locked elsewhere shows), busy, and a running program's
// file. Writers retry these briefly; every other error is final.
bool is_access_or_in_use_error(const OsError& error);

}  // namespace mireudam::platform
