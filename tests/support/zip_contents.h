// Reading an archive back in tests: every entry's name and bytes through libzip, and, straight
// from the central directory, what each entry carries as stored: the compression method, the DOS
// date and time, the checksum, both sizes and the compressed bytes themselves.
// One test thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mireudam::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  std::uint16_t method = 0;    // 8: deflate
  std::uint16_t dos_time = 0;  // 0: 00:00:00
  std::uint16_t dos_date = 0;  // 0x21: 1980-01-01
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::string stored;  // the entry's data as it stands in the archive (compressed)
};

// "" when the two entries are stored alike (name, data as stored, checksum, sizes, method, date
// and time); else the first member that differs, for the test's message.
std::string stored_difference(const ZipEntry& a, const ZipEntry& b);

// The entries in archive order; none when the file is not a readable archive.
std::optional<std::vector<ZipEntry>> read_zip(const std::filesystem::path& path);
// The same for an archive held in memory.
std::optional<std::vector<ZipEntry>> read_zip_bytes(const std::string& bytes);

// Just the names, in archive order; empty when the archive cannot be read.
std::vector<std::string> zip_entry_names(const std::filesystem::path& path);

}  // namespace mireudam::testing
