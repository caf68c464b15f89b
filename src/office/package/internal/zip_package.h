// Office packages held in memory: a ZIP archive read into its entries in archive order (every
// DOCX, XLSX and HWPX passes through here), the raw stored form of one entry, and the writer.
// The reader is the program's defence against hostile packages: it checks the declared sizes
// of the central directory before anything is inflated, never reads past a declared size, lets
// libzip verify each checksum, refuses encrypted entries without opening them and refuses names
// that could climb out of a folder. Pure functions over bytes owned by the caller; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::office {

// One member of a package: its entry name ("/" separators) and its whole uncompressed content.
struct PackagePart {
  std::string name;
  std::string bytes;
};

// Why a package could not be read; each reader words its own sentence from it.
enum class PackageFailure {
  NotZip,       // no ZIP archive at all (an old .xls compound file among them)
  Encrypted,    // an entry's header marks it encrypted
  Unreadable,   // an entry cannot be opened, inflated or matched against its checksum
  RefusedName,  // an entry name with NUL, a leading "/", "\" or drive, or a ".." component
  TooLarge,     // past the reading limits below
};

struct PackageError {
  PackageFailure failure = PackageFailure::NotZip;
  // libzip's own words ("Not a zip archive", "CRC error", …); for TooLarge the shared sentence.
  std::string text;
};

// The sentences one kind of document gives for a package it cannot read.
struct PackageSentences {
  const char* cannot_open;  // not a ZIP archive, or a refused entry name
  const char* unreadable;   // an entry that cannot be opened, inflated or checked
};
// The teacher's sentence for `error`: the kind's own, the encrypted-file sentence, or the
// too-large sentence.
std::string package_sentence(const PackageError& error, const PackageSentences& sentences);

// libzip's words for a damaged archive, for readers that pass the library's text on.
std::string inconsistent_archive_text();

// The reading limits, on the sizes the central directory declares.
inline constexpr std::uint64_t kMaxPackageEntries = 10'000;
inline constexpr std::uint64_t kMaxEntrySize = 256ull << 20;
inline constexpr std::uint64_t kMaxPackageSize = 512ull << 20;
inline constexpr std::uint64_t kRatioCheckedFrom = 16ull << 20;
inline constexpr std::uint64_t kMaxRatio = 500;

struct DeclaredSize {
  std::uint64_t size = 0;        // uncompressed
  std::uint64_t compressed = 0;  // as stored
};
// True when the declared sizes stay inside the limits above.
bool package_sizes_allowed(const std::vector<DeclaredSize>& sizes);

// The entries of `bytes` in archive order, names as UTF-8 (when valid, else read as code page
// 437), or the failure, with nothing partial.
Result<std::vector<PackagePart>, PackageError> read_package(std::string_view bytes);

// A DOS time and date as the ZIP headers store them; 1980-01-01 00:00:00 by default.
struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0x0021;
};
// True when the stamp names a real day and time (1980-00-00 does not).
bool is_valid_dos_stamp(DosStamp stamp);

// One entry exactly as stored: the central directory's fields and its compressed bytes.
struct RawEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  DosStamp stamp;
  std::string compressed;
};
// Entry `index` of the package `bytes` as stored, under the same checks as read_package.
Result<RawEntry, PackageError> read_raw_entry(std::string_view bytes, std::size_t index);

// One entry as the central directory names and dates it.
struct PackageEntryInfo {
  std::string name;  // UTF-8, else read as code page 437
  std::uint16_t method = 0;
  DosStamp stamp;
};
// The entries of `bytes` in archive order, under the same checks as read_package but with nothing
// inflated.
Result<std::vector<PackageEntryInfo>, PackageError> list_package(std::string_view bytes);

// The package of `parts` in their order: files deflated at the library's default level, a name
// ending in "/" a stored folder entry (mode 040755), every entry dated 1980-01-01 00:00:00.
// Fails with libzip's text (two entries of one name among others), with no partial bytes.
Result<std::string> write_zip_package(const std::vector<PackagePart>& parts);

// One entry of a package to write: new content, or an entry of a source package copied raw.
struct PackageEntry {
  std::string name;                    // new content only
  std::string_view bytes;              // new content only; must outlive the write
  DosStamp stamp;                      // new content only
  std::uint32_t deflate_level = 0;     // new content only; 0: the library's default
  bool stored = false;                 // new content only: stored instead of deflated
  std::optional<std::size_t> copy_of;  // the source entry copied with its name, compressed
                                       // bytes, checksum, sizes, method and stored time
};
// As write_zip_package, for `entries` that may copy entries of `source` raw.
Result<std::string> write_package_entries(const std::vector<PackageEntry>& entries,
                                          std::string_view source);

}  // namespace mireudam::office
