// Files read and written in pieces, for work that must never hold a whole file in memory (the
// data archive, copies of backups): an input read piece by piece, an output that can go back to
// rewrite what it wrote earlier, and a look at what a path is without or with following links.
// `StreamFiles` is the seam: tests wrap the real one to make a chosen file fail.
// Thread rule: `LocalStreamFiles` and the free functions are thread-safe; an opened file belongs
// to one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// A file open for reading. Destroying it closes it.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `capacity` bytes into `buffer`; 0 at the end of the file. A read interrupted by
  // a signal is repeated.
  [[nodiscard]] virtual Result<std::size_t, OsError> read(char* buffer, std::size_t capacity) = 0;
  // The size of the open file.
  [[nodiscard]] virtual Result<std::uint64_t, OsError> size() = 0;
};

// A file open for writing at a position of its own. Destroying it closes it when close() was
// not called, ignoring errors.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  [[nodiscard]] virtual Result<void, OsError> write_all(std::string_view bytes) = 0;
  // Moves the write position to `offset` bytes from the start.
  [[nodiscard]] virtual Result<void, OsError> seek(std::uint64_t offset) = 0;
  // Flushes the file's data to the disk.
  [[nodiscard]] virtual Result<void, OsError> sync() = 0;
  [[nodiscard]] virtual Result<void, OsError> close() = 0;
};

class StreamFiles {
 public:
  virtual ~StreamFiles() = default;
  // Opens `path` for reading, following links.
  [[nodiscard]] virtual Result<std::unique_ptr<InputFile>, OsError> open_input(
      const std::filesystem::path& path) = 0;
  // Opens `path` for writing, creating it with mode 0600 or truncating it when it exists.
  [[nodiscard]] virtual Result<std::unique_ptr<OutputFile>, OsError> create_output(
      const std::filesystem::path& path) = 0;
};

class LocalStreamFiles final : public StreamFiles {
 public:
  Result<std::unique_ptr<InputFile>, OsError> open_input(
      const std::filesystem::path& path) override;
  Result<std::unique_ptr<OutputFile>, OsError> create_output(
      const std::filesystem::path& path) override;
};

// The one real implementation, for callers that have none handed in.
StreamFiles& local_stream_files();

// Creates the new file `path` with mode 0600 for writing; fails (EEXIST) when anything is there
// already, a link included, so nothing is ever written through a planted link.
Result<std::unique_ptr<OutputFile>, OsError> create_new_output(const std::filesystem::path& path);

// The bytes free for this user on the volume that holds `path`.
Result<std::uint64_t, OsError> free_space(const std::filesystem::path& path);

enum class PathKind { kFile, kFolder, kLink, kOther };

// One entry of a folder as it is itself: a link is reported as a link, never followed.
struct FolderItem {
  std::string name;  // the raw name (bytes, not necessarily valid UTF-8)
  std::filesystem::path path;
  PathKind kind = PathKind::kOther;
};

// The entries of `folder` without "." and "..", in the file system's order. Fails with the OS
// error when the folder cannot be listed or an entry cannot be looked at.
Result<std::vector<FolderItem>, OsError> list_folder_items(const std::filesystem::path& folder);

// The same entries by name and kind alone, for folders of very many entries, where a path for
// each would weigh far more than the names.
struct NamedItem {
  std::string name;  // the raw name
  PathKind kind = PathKind::kOther;
};
Result<std::vector<NamedItem>, OsError> list_named_items(const std::filesystem::path& folder);

struct PathStatus {
  PathKind kind = PathKind::kOther;  // never kLink: links are followed
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// What `path` leads to, links followed.
Result<PathStatus, OsError> path_status(const std::filesystem::path& path);

}  // namespace mireudam::platform
