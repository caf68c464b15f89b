// Reading and inspecting files, and files opened for appending: what start-up, the log and the
// settings load need beyond the writer's FileSystem. Descriptors are close-on-exec and created
// files are 0600, so nothing leaks into child processes or to other accounts.
// Thread rule: the free functions are thread-safe; an AppendFile may be written from any thread,
// each write_all going to the file in one system call where the system allows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// The whole content of the file `path`.
Result<std::string, OsError> read_file(const std::filesystem::path& path);

// The same, but a link at `path` is never followed (ELOOP).
Result<std::string, OsError> read_file_no_follow(const std::filesystem::path& path);

// The whole content of the file `name` (links followed) in the open `folder`.
Result<std::string, OsError> read_file_in(const FolderHandle& folder, const std::string& name);

// The size in bytes of the file `path`.
Result<std::uint64_t, OsError> file_size(const std::filesystem::path& path);

// Whether anything (a file, a folder, a link even when dangling) is at `path`.
bool path_exists(const std::filesystem::path& path);

// Whether the metadata of what `path` leads to can be read (links followed: a dangling link, or
// any error while looking, gives false; a folder gives true).
bool path_resolves(const std::filesystem::path& path);

// Whether `path` leads to a regular file (links followed; a folder is not one).
bool is_regular_file(const std::filesystem::path& path);

// Whether `path` is a regular file itself: a link, even to a regular file, is not.
bool is_plain_file(const std::filesystem::path& path);
// True for the error that means the path does not exist.
bool is_not_found_error(const OsError& error);

// A file open for appending. Other processes may read, write, rename and delete it meanwhile.
class AppendFile {
 public:
  AppendFile() = default;
  explicit AppendFile(int descriptor) : fd_(descriptor) {}
  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Appends `bytes` at the current end of the file.
  [[nodiscard]] Result<void, OsError> write_all(std::string_view bytes);

 private:
  int fd_ = -1;
};

// Opens `path` for appending, creating it (0600) when missing and never truncating it.
Result<AppendFile, OsError> open_for_append(const std::filesystem::path& path);

// Opens `path` for writing from its start, creating it (0600) or emptying it; a link at `path` is
// never followed (ELOOP), so a planted link cannot redirect what is written.
Result<AppendFile, OsError> create_file_no_follow(const std::filesystem::path& path);

// Creates `path` as a new 0600 file holding `bytes`; an entry already there (a file or a link) is
// an error (EEXIST) and is left as it was.
Result<void, OsError> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Puts a new 0600 file with `bytes` at `path`: whatever was there (a file, or a link, which is
// removed itself and never followed) is replaced.
Result<void, OsError> replace_file_no_follow(const std::filesystem::path& path,
                                             std::string_view bytes);

// What identifies the file `path` leads to (links followed), so that a file replaced in place
// tells apart even when its modification time was kept.
struct FileIdentity {
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
Result<FileIdentity, OsError> file_identity(const std::filesystem::path& path);

// Makes the file `path` readable, writable and runnable by its owner only (0700).
Result<void, OsError> make_owner_executable(const std::filesystem::path& path);

}  // namespace mireudam::platform
