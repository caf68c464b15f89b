/*
 * Walks a ZIP archive's central directory on the raw bytes and overwrites timestamps in place.
 * Reading starts from the end record at the tail, goes through the zip64 records when the short
 * fields are saturated, and then steps from one directory record to the next. The offsets gathered
 * on that walk are what patching uses later, so they hold just as long as the archive's layout
 * stays the same.
 */
#include "office/package/internal/zip_directory.h"

namespace mireudam::office::detail {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;

// Assembles a little-endian number from its highest byte down: 50 4B 05 06 gives 0x06054b50. It
// checks no bounds, so callers establish the range first.
std::uint64_t read_le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

void write_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Subtracting instead of adding keeps a huge offset or length from wrapping round. In 100 bytes,
// offset 90 with length 20 fails because just 10 remain.
bool fits(std::string_view bytes, std::uint64_t at, std::uint64_t length) {
  return at <= bytes.size() && length <= bytes.size() - at;
}

std::optional<std::size_t> find_end_record(std::string_view bytes) {
  if (bytes.size() < kEndSize) return std::nullopt;
  const std::size_t last = bytes.size() - kEndSize;
  const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
  // The test sees the value before the decrement, so the body runs from `last` down to `first`
  // inclusive, even when `first` is 0. Searching backwards picks the signature nearest the end.
  for (std::size_t at = last + 1; at-- > first;) {
    if (read_le(bytes, at, 4) == kEndSignature) return at;
  }
  return std::nullopt;
}

struct DirectoryPlace {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
};

std::optional<DirectoryPlace> directory_place(std::string_view bytes) {
  const auto end = find_end_record(bytes);
  if (!end) return std::nullopt;
  DirectoryPlace place{read_le(bytes, *end + 10, 2), read_le(bytes, *end + 16, 4)};
  if (place.count != 0xFFFF && place.offset != 0xFFFFFFFF) return place;
  // The zip64 locator is 20 bytes long and sits directly before the end record.
  if (*end < 20 || read_le(bytes, *end - 20, 4) != kZip64LocatorSignature) return std::nullopt;
  const std::uint64_t zip64_end = read_le(bytes, *end - 20 + 8, 8);
  if (!fits(bytes, zip64_end, 56) || read_le(bytes, zip64_end, 4) != kZip64EndSignature) {
    return std::nullopt;
  }
  return DirectoryPlace{read_le(bytes, zip64_end + 32, 8), read_le(bytes, zip64_end + 48, 8)};
}

}  // namespace

std::optional<std::vector<DirectoryRecord>> read_directory(std::string_view archive) {
  const auto place = directory_place(archive);
  // A record takes at least 46 bytes, so 1,000 bytes can hold no more than 21. Testing this first
  // keeps a false count from driving the reservation below.
  if (!place || place->count > archive.size() / kRecordSize) return std::nullopt;
  std::vector<DirectoryRecord> records;
  records.reserve(static_cast<std::size_t>(place->count));
  std::uint64_t at = place->offset;
  for (std::uint64_t i = 0; i < place->count; ++i) {
    if (!fits(archive, at, kRecordSize) || read_le(archive, at, 4) != kRecordSignature) {
      return std::nullopt;
    }
    const std::size_t here = static_cast<std::size_t>(at);
    const std::uint64_t name_length = read_le(archive, here + 28, 2);
    const std::uint64_t rest =
        name_length + read_le(archive, here + 30, 2) + read_le(archive, here + 32, 2);
    if (!fits(archive, at + kRecordSize, rest)) return std::nullopt;
    DirectoryRecord record;
    // The name is a view into `archive`, which must therefore outlive the records.
    record.raw_name = archive.substr(here + kRecordSize, static_cast<std::size_t>(name_length));
    record.method = static_cast<std::uint16_t>(read_le(archive, here + 10, 2));
    record.dos_time = static_cast<std::uint16_t>(read_le(archive, here + 12, 2));
    record.dos_date = static_cast<std::uint16_t>(read_le(archive, here + 14, 2));
    record.record_offset = at;
    record.local_offset = read_le(archive, here + 42, 4);
    records.push_back(record);
    // The next record begins after the name, extra field and comment of this one.
    at += kRecordSize + rest;
  }
  return records;
}

bool patch_dos_stamp(std::string& archive, const DirectoryRecord& record, std::uint16_t dos_time,
                     std::uint16_t dos_date) {
  // Both headers are verified before the first write, so a refusal leaves the archive unchanged.
  // The writes keep its length, and other records' offsets remain valid.
  if (!fits(archive, record.record_offset, kRecordSize) ||
      read_le(archive, static_cast<std::size_t>(record.record_offset), 4) != kRecordSignature ||
      !fits(archive, record.local_offset, 30) ||
      read_le(archive, static_cast<std::size_t>(record.local_offset), 4) != kLocalSignature) {
    return false;
  }
  const auto central = static_cast<std::size_t>(record.record_offset);
  const auto local = static_cast<std::size_t>(record.local_offset);
  write_u16(archive, central + 12, dos_time);
  write_u16(archive, central + 14, dos_date);
  write_u16(archive, local + 10, dos_time);
  write_u16(archive, local + 12, dos_date);
  return true;
}

}  // namespace mireudam::office::detail
