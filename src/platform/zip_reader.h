// Reading ZIP archives: the few operations an import needs, over a file or over bytes in memory.
// Entries are opened by position; each gives its name as text (UTF-8 when its bytes are valid
// UTF-8, else converted from code page 437), whether it is a folder entry (the name ends with
// "/" or "\"), and a stream of its uncompressed bytes. Attributes never make an entry a link or a
// folder. Declared sizes are not trusted: a stream gives what the compressed data holds.
// Error texts are the ZIP library's own words.
// Thread rule: one thread per reader; an entry's stream belongs to the reader's thread and must
// not outlive the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::platform {

class ZipEntryStream {
 public:
  virtual ~ZipEntryStream() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end. A checksum mismatch is reported as an
  // error at the end of the stream.
  [[nodiscard]] virtual Result<std::size_t, std::string> read(char* buffer,
                                                              std::size_t capacity) = 0;
};

struct ZipEntry {
  std::string name;
  bool is_folder = false;
  std::unique_ptr<ZipEntryStream> stream;
};

class ZipReader {
 public:
  virtual ~ZipReader() = default;
  virtual std::uint64_t entry_count() const = 0;
  // The position of the entry whose name is exactly `name`.
  virtual std::optional<std::uint64_t> find(std::string_view name) const = 0;
  [[nodiscard]] virtual Result<ZipEntry, std::string> open_entry(std::uint64_t index) = 0;
};

struct ZipOpenError {
  enum class Step { kFile, kArchive };
  Step step = Step::kArchive;  // kFile: the file itself could not be opened
  std::string text;
};

// Opens the archive file `path` read-only, without the library's consistency checks (two
// entries of one name are both listed).
Result<std::unique_ptr<ZipReader>, ZipOpenError> open_zip_file(const std::filesystem::path& path);
// The same over bytes in memory, which the reader keeps.
Result<std::unique_ptr<ZipReader>, ZipOpenError> open_zip_bytes(std::string bytes);

}  // namespace mireudam::platform
