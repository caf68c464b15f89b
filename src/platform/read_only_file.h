// ReadOnlyFile: one file opened for reading, for readers that take a file apart by positions
// (the page store: its trailer, its index, one payload) and must see one file throughout, never a
// link that someone put in its place. Only regular files open: a link at the path fails (ELOOP),
// a folder, a pipe or a device fails (EINVAL), so a read can neither wander off nor block.
// Move-only; closes on destruction. Thread rule: one owner; the reads are positioned, so the
// calls on one file may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

class ReadOnlyFile {
 public:
  // The file at `path`; its last component is never followed when it is a link.
  static Result<ReadOnlyFile, OsError> open_no_follow(const std::filesystem::path& path);
  // The file `name` inside `folder`, where neither the folder's last component nor the file may
  // be a link.
  static Result<ReadOnlyFile, OsError> open_in_folder_no_follow(const std::filesystem::path& folder,
                                                                std::string_view name);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The size of the open file now.
  [[nodiscard]] Result<std::uint64_t, OsError> size() const;
  // Exactly `count` bytes from `offset` into `buffer`; a file that ends before them fails (EIO).
  [[nodiscard]] Result<void, OsError> read_exactly_at(std::uint64_t offset, char* buffer,
                                                      std::size_t count) const;
  // The same into a new string of `count` bytes.
  [[nodiscard]] Result<std::string, OsError> read_at(std::uint64_t offset, std::size_t count) const;

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  static Result<ReadOnlyFile, OsError> checked(int fd);

  int fd_ = -1;
};

}  // namespace mireudam::platform
