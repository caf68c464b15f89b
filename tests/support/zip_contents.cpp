/*
 * Reads the same archive bytes in two ways: by hand from the central directory, for the stored
 * fields and compressed data, and through libzip, for the unpacked content. read_zip_bytes() joins
 * the two by index and accepts the archive only when both agree on the number of entries and their
 * names. The functions that take a path load the file and go the same way. A refused archive gives
 * no partial list.
 */
#include "support/zip_contents.h"

#include <zip.h>

#include <fstream>
#include <sstream>

namespace mireudam::testing {
namespace {

// ZIP numbers are little-endian: bytes 0x50 0x4b give 0x4b50. The casts stop bytes above 0x7f from
// being sign-extended. The caller must make sure that at + 1 is in range.
std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
std::uint32_t u32(const std::string& bytes, std::size_t at) {
  return u16(bytes, at) | (static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16);
}

// Method, time and date of each central directory record, in order (no archive comment).
std::optional<std::vector<ZipEntry>> central_directory(const std::string& bytes) {
  constexpr std::size_t kEndRecord = 22;
  // The end record is sought only in the last 22 bytes, so an archive with a trailing comment is
  // refused.
  if (bytes.size() < kEndRecord || u32(bytes, bytes.size() - kEndRecord) != 0x06054b50) {
    return std::nullopt;
  }
  const std::size_t end = bytes.size() - kEndRecord;
  const std::uint16_t count = u16(bytes, end + 10);
  std::size_t at = u32(bytes, end + 16);
  std::vector<ZipEntry> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (at + 46 > bytes.size() || u32(bytes, at) != 0x02014b50) return std::nullopt;
    ZipEntry entry;
    entry.method = u16(bytes, at + 10);
    entry.dos_time = u16(bytes, at + 12);
    entry.dos_date = u16(bytes, at + 14);
    entry.crc = u32(bytes, at + 16);
    entry.compressed_size = u32(bytes, at + 20);
    entry.size = u32(bytes, at + 24);
    const std::size_t local = u32(bytes, at + 42);
    if (local + 30 > bytes.size() || u32(bytes, local) != 0x04034b50) return std::nullopt;
    // The local header has its own name and extra lengths, and its extra field may differ from the
    // central one. With the header at 0, a name of 5 and no extra field, the data starts at 35.
    const std::size_t data = local + 30 + u16(bytes, local + 26) + u16(bytes, local + 28);
    // Without this check substr() would silently return shortened data.
    if (data + entry.compressed_size > bytes.size()) return std::nullopt;
    entry.stored = bytes.substr(data, entry.compressed_size);
    const std::size_t name_length = u16(bytes, at + 28);
    entry.name = bytes.substr(at + 46, name_length);
    entries.push_back(entry);
    // A record ends with name, extra field and comment, each of variable length; a name of 5 and
    // nothing else puts the next record 51 bytes on.
    at += 46 + name_length + u16(bytes, at + 30) + u16(bytes, at + 32);
  }
  return entries;
}

std::optional<std::string> entry_content(zip_t* archive, zip_uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return std::nullopt;
  std::string content;
  char piece[4096];
  zip_int64_t got;
  while ((got = zip_fread(file, piece, sizeof piece)) > 0) {
    content.append(piece, static_cast<std::size_t>(got));
  }
  zip_fclose(file);
  // zip_fread() gives 0 at the end and a negative value on error, so the last result tells a
  // complete entry from a broken one.
  if (got < 0) return std::nullopt;
  return content;
}

}  // namespace

std::optional<std::vector<ZipEntry>> read_zip(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  // A file that cannot be opened yields an empty string, which the size check in
  // central_directory() refuses.
  return read_zip_bytes(raw.str());
}

std::optional<std::vector<ZipEntry>> read_zip_bytes(const std::string& bytes) {
  auto entries = central_directory(bytes);
  if (!entries) return std::nullopt;
  int error = 0;
  zip_error_t source_error;
  zip_error_init(&source_error);
  // The 0 leaves the buffer with the caller, so bytes must outlive the archive handle.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &source_error);
  zip_error_fini(&source_error);
  if (source == nullptr) return std::nullopt;
  zip_error_t open_error;
  zip_error_init(&open_error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &open_error);
  error = zip_error_code_zip(&open_error);
  zip_error_fini(&open_error);
  if (archive == nullptr) {
    // Only a successful open hands the source over to the archive, so it is released here and not
    // after zip_discard().
    zip_source_free(source);
    return std::nullopt;
  }
  bool ok =
      error == 0 && zip_get_num_entries(archive, 0) == static_cast<zip_int64_t>(entries->size());
  for (zip_uint64_t i = 0; ok && i < entries->size(); ++i) {
    // The raw flag returns the name without conversion, so it compares with the bytes taken from
    // the central directory.
    const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    auto content = entry_content(archive, i);
    ok = name != nullptr && (*entries)[i].name == name && content.has_value();
    if (ok) (*entries)[i].content = std::move(*content);
  }
  zip_discard(archive);
  if (!ok) return std::nullopt;
  return entries;
}

std::string stored_difference(const ZipEntry& a, const ZipEntry& b) {
  if (a.name != b.name) return "name";
  if (a.stored != b.stored) return "stored bytes";
  if (a.crc != b.crc) return "crc";
  if (a.compressed_size != b.compressed_size || a.size != b.size) return "sizes";
  if (a.method != b.method) return "method";
  if (a.dos_time != b.dos_time || a.dos_date != b.dos_date) return "date and time";
  return "";
}

std::vector<std::string> zip_entry_names(const std::filesystem::path& path) {
  std::vector<std::string> names;
  if (auto entries = read_zip(path)) {
    for (const ZipEntry& entry : *entries) names.push_back(entry.name);
  }
  return names;
}

}  // namespace mireudam::testing
