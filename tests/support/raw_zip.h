// A test-only writer of ZIP bytes with full control over every field, so archives built to
// attack the import reader are made at test time: any name bytes, two entries of one name,
// wrong declared sizes or checksums, Unix attributes, the encryption flag. Stored or deflated
// (zlib, raw deflate). One test thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mireudam::testing {

struct RawZipEntry {
  RawZipEntry(std::string entry_name, std::string entry_content, bool deflated = false)
      : name(std::move(entry_name)), content(std::move(entry_content)), deflate(deflated) {}
  RawZipEntry with_mode(std::uint32_t mode) && { unix_mode = mode; return std::move(*this); }
  RawZipEntry declaring(std::uint32_t size) && { declared_size = size; return std::move(*this); }
  RawZipEntry flagged_encrypted() && { encrypted = true; return std::move(*this); }
  RawZipEntry with_flipped_byte() && { flip_stored_byte = true; return std::move(*this); }

  std::string name;  // raw bytes, as they go into the headers
  std::string content;
  bool deflate = false;
  std::optional<std::uint32_t> declared_size;  // the uncompressed size the headers give
  std::optional<std::uint32_t> crc;            // the checksum the headers give
  std::uint32_t unix_mode = 0100644;           // into the high half of the external attributes
  bool encrypted = false;                      // general-purpose flag bit 0
  bool flip_stored_byte = false;  // change one byte of the stored data after the checksum
};

std::string raw_zip(const std::vector<RawZipEntry>& entries);
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries);

}  // namespace mireudam::testing
