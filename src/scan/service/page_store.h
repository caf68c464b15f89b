// The page store `<data>/materials/<id>.pages`: everything a finished scan leaves behind in one
// file per material. Entry 0 holds the kept scan result (JSON), entry n the finished JPEG of
// page n. Integers unsigned, little-endian, no gaps:
//   data area   the payloads back to back, from offset 0
//   index       at the index offset: one 20-byte entry per payload, page u32, offset u64,
//               length u64, in the order written
//   trailer     the last 20 bytes: count u32, index offset u64, the magic "MRDPAGE1"
// A valid store has size = index offset + 20 × count + 20 exactly and every payload inside the
// data area. The writer emits entry 0 first, then the pages ascending, as its caller hands them.
//
// A store is never rewritten in place: the writer fills `<id>.pages.tmp` beside it and renames
// it over the store, so a reader sees the old store or the new one whole, and a failed write
// leaves the old one as it was. Readers take no lock; the one writer (finishing a scan) holds the
// scan sessions' mutex. Thread rule: read_page_store on any thread; a PageStoreWriter belongs to
// one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

// The largest payload a reader accepts: 64 MiB.
inline constexpr std::uint64_t kMaxPagePayload = 64ULL * 1024 * 1024;

// The material's page store, or nothing when its id breaks the record id rule (then no path is
// ever built from it). The material is one already looked up in the store.
std::optional<std::filesystem::path> material_page_store_path(const std::filesystem::path& data_dir,
                                                              const storage::Material& material);
// The material's older scan folder `<id>.scan`, under the same rule.
std::optional<std::filesystem::path> material_scan_folder_path(
    const std::filesystem::path& data_dir, const storage::Material& material);

// The payload of the first index entry numbered `entry`, or nothing: a missing, unreadable or
// linked file, a damaged store, an entry that is not there or whose payload is out of bounds or
// above kMaxPagePayload. The store is opened once; only its trailer, its index (in pieces) and
// that one payload are read, and nothing is allocated beyond what the file's size allows.
std::optional<std::string> read_page_store(const std::filesystem::path& path, std::uint32_t entry);

// Writes a new store one payload at a time (so the caller renders and hands over one page at a
// time), through one buffer of 8,192 bytes. Each failure is the OS error of the step that failed;
// after any failure, and when the writer is dropped unfinished, the temporary file is removed
// (best effort) and the previous store stays as it was.
class PageStoreWriter {
 public:
  // Makes the store's folder when missing and opens `<store>.tmp` (never through a link),
  // emptying one left by an earlier crash.
  static Result<std::unique_ptr<PageStoreWriter>, platform::OsError> open(
      platform::FileSystem& files, const std::filesystem::path& store);
  ~PageStoreWriter();
  PageStoreWriter(const PageStoreWriter&) = delete;
  PageStoreWriter& operator=(const PageStoreWriter&) = delete;

  // Appends the payload of `entry`; entries are kept in the order given.
  [[nodiscard]] Result<void, platform::OsError> add(std::uint32_t entry, std::string_view payload);
  // Writes the index and the trailer, flushes, syncs and closes the file, renames it over the
  // store and flushes the folder (a folder flush that fails after the rename is only logged: the
  // new store is in place).
  [[nodiscard]] Result<void, platform::OsError> finish();

 private:
  struct IndexEntry {
    std::uint32_t page = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  PageStoreWriter(platform::FileSystem& files, std::filesystem::path store,
                  std::filesystem::path temporary, std::unique_ptr<platform::WritableFile> file);
  Result<void, platform::OsError> put(std::string_view bytes);
  Result<void, platform::OsError> flush();
  Result<void, platform::OsError> abandon(platform::OsError error);

  platform::FileSystem& files_;
  const std::filesystem::path store_;
  const std::filesystem::path temporary_;
  std::unique_ptr<platform::WritableFile> file_;  // null once closed or abandoned
  std::string buffer_;
  std::uint64_t position_ = 0;
  std::vector<IndexEntry> index_;
  bool done_ = false;  // finished, or failed and cleaned up
};

}  // namespace mireudam::scan
