// The central directory of a ZIP archive as stored, read and patched byte for byte: each record's
// raw name, method, DOS time and date and the offset of its local header. libzip reports an
// entry's time only through the local time zone; the office packages need the stored bytes.
// Internal to the package reader and writer. Pure functions; any thread.
//
// Format: the end record (signature 0x06054b50) within the last 65,557 bytes gives the record
// count and the directory's offset, or points (0xFFFF, 0xFFFFFFFF) to the zip64 end record
// through its locator (0x07064b50 → 0x06064b50); each directory record (0x02014b50) is 46 bytes
// followed by its name, extra field and comment; a local header (0x04034b50) holds the time at
// offset 10 and the date at 12.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::office::detail {

struct DirectoryRecord {
  std::string_view raw_name;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint64_t record_offset = 0;  // of the directory record
  std::uint64_t local_offset = 0;   // of the local header (0xFFFFFFFF when in a zip64 extra)
};

// The records in directory order, or none when the directory cannot be walked.
std::optional<std::vector<DirectoryRecord>> read_directory(std::string_view archive);

// Sets the DOS time and date of record `index` and of its local header; false when the record or
// its local header is not where the directory says.
bool patch_dos_stamp(std::string& archive, const DirectoryRecord& record, std::uint16_t dos_time,
                     std::uint16_t dos_date);

}  // namespace mireudam::office::detail
