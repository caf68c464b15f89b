/*
 * Reads ZIP packages through libzip and writes new ones in memory. Reading calls go through
 * open_checked, which pairs libzip's entries with the raw directory records by index and checks
 * names, encryption and declared sizes before content is read. Writing adds new or raw-copied
 * entries to a growable buffer source, closes the archive to produce the bytes, and then patches
 * the stored dates. Sources refer to the caller's memory and to the opened source archive, so both
 * must last until that close.
 */
#include "office/package/internal/zip_package.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "office/office_errors.h"
#include "office/package/internal/zip_directory.h"

namespace mireudam::office {
namespace {

constexpr std::size_t kSmallestArchive = 22;  // an end record alone
// The Unix mode belongs in the upper 16 bits of the external attributes; 0040755 is a directory
// with rwxr-xr-x.
constexpr zip_uint32_t kFolderAttributes = 0040755u << 16;

// Discarding closes an archive without writing anything.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

std::string error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text is copied into a string before zip_error_fini releases the memory behind it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

PackageError failure(PackageFailure kind, std::string text) {
  return PackageError{kind, std::move(text)};
}
PackageError too_large() { return failure(PackageFailure::TooLarge, kTooLargeSentence); }
PackageError inconsistent(PackageFailure kind) { return failure(kind, error_text(ZIP_ER_INCONS)); }

Result<Archive, PackageError> open_archive(std::string_view bytes) {
  // libzip takes an empty source for an empty archive; no office file is one.
  if (bytes.size() < kSmallestArchive) {
    return fail(failure(PackageFailure::NotZip, error_text(ZIP_ER_NOZIP)));
  }
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, and it makes no copy either: `bytes` must outlive
  // the returned archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller, while a successful one hands it to the
    // archive.
    if (source != nullptr) zip_source_free(source);
    PackageError refused = failure(PackageFailure::NotZip, zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(refused));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

// Refuses names that are absolute, carry a drive letter, hold a NUL or contain a ".." component,
// with both slashes as separators.
bool is_refused_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return true;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t cut = name.find_first_of("/\\", start);
    const std::size_t end = cut == std::string_view::npos ? name.size() : cut;
    // Whole components are compared: "a/../b" is refused, "a/..b" is not. The last component ends
    // at the name's size, which puts `start` past it and ends the loop.
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

struct EntryMeta {
  std::string name;
  zip_uint64_t size = 0;
  zip_uint64_t compressed_size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  DosStamp stamp;
};

struct CheckedArchive {
  Archive archive;
  std::vector<EntryMeta> entries;
};

Result<EntryMeta, PackageError> entry_meta(zip_t* archive, zip_uint64_t index,
                                           const detail::DirectoryRecord& record) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  // libzip's name is a C string that stops at a NUL, so the NUL test needs the directory's own
  // bytes. Equality of the two also shows that the record and libzip's entry at this index belong
  // together.
  if (is_refused_name(record.raw_name) || raw == nullptr || record.raw_name != raw) {
    return fail(inconsistent(PackageFailure::RefusedName));
  }
  const char* decoded = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  // Callers receive the decoded name, so it has to pass the same test as the raw one.
  if (decoded == nullptr || is_refused_name(decoded)) {
    return fail(inconsistent(PackageFailure::RefusedName));
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) {
    return fail(failure(PackageFailure::Unreadable, zip_strerror(archive)));
  }
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
    return fail(failure(PackageFailure::Encrypted, error_text(ZIP_ER_ENCRNOTSUPP)));
  }
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
  // Later steps size their buffers and judge the limits by these fields, so an entry lacking one
  // is refused.
  if ((stat.valid & kNeeded) != kNeeded) return fail(inconsistent(PackageFailure::Unreadable));
  return EntryMeta{decoded,  stat.size,     stat.comp_size,
                   stat.crc, record.method, DosStamp{record.dos_time, record.dos_date}};
}

// Opens `bytes` and checks every entry's name, encryption and declared sizes; nothing inflated.
Result<CheckedArchive, PackageError> open_checked(std::string_view bytes) {
  auto archive = open_archive(bytes);
  if (!archive) return fail(std::move(archive).error());
  const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  if (count < 0) return fail(inconsistent(PackageFailure::Unreadable));
  if (static_cast<zip_uint64_t>(count) > kMaxPackageEntries) return fail(too_large());
  const auto records = detail::read_directory(bytes);
  // Entries are matched to records by index below, which makes sense only when both sides count
  // the same number.
  if (!records || records->size() != static_cast<std::size_t>(count)) {
    return fail(inconsistent(PackageFailure::Unreadable));
  }
  CheckedArchive checked{std::move(*archive), {}};
  std::vector<DeclaredSize> sizes;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    auto meta = entry_meta(checked.archive.get(), i, (*records)[i]);
    if (!meta) return fail(std::move(meta).error());
    sizes.push_back(DeclaredSize{meta->size, meta->compressed_size});
    checked.entries.push_back(std::move(*meta));
  }
  // The sizes are judged together, because the limit on the whole package needs their sum.
  if (!package_sizes_allowed(sizes)) return fail(too_large());
  return checked;
}

// Reads exactly `size` bytes of entry `index`, with `flags` (0 or ZIP_FL_COMPRESSED), and then
// insists on the end of the data, which is where libzip checks the checksum.
Result<std::string, PackageError> read_exactly(zip_t* archive, zip_uint64_t index,
                                               zip_uint64_t size, zip_flags_t flags) {
  zip_file_t* file = zip_fopen_index(archive, index, flags);
  if (file == nullptr) return fail(failure(PackageFailure::Unreadable, zip_strerror(archive)));
  // The whole buffer is allocated up front, so callers must have bounded `size` beforehand.
  std::string content(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  // Starting at 1 lets an empty entry skip the loop and still reach the end check below.
  zip_int64_t step = 1;
  // zip_fread may deliver less than was asked for, so reading goes on until the buffer is full,
  // the data ends or an error occurs.
  while (got < content.size() && step > 0) {
    step = zip_fread(file, content.data() + got, content.size() - got);
    if (step > 0) got += static_cast<std::size_t>(step);
  }
  char beyond = 0;
  // One more byte is requested: 0 means the data ended, 1 that it runs past its declared size, and
  // a negative value an error. An entry declared as 5 bytes but holding 7 is refused here.
  if (step >= 0 && got == content.size()) step = zip_fread(file, &beyond, 1);
  // The message belongs to the open file, so it is copied before zip_fclose releases it.
  std::string text = step < 0 ? zip_file_strerror(file) : error_text(ZIP_ER_INCONS);
  const int closed = zip_fclose(file);
  if (step != 0 || got != content.size()) {
    return fail(failure(PackageFailure::Unreadable, std::move(text)));
  }
  if (closed != 0) return fail(failure(PackageFailure::Unreadable, error_text(closed)));
  return content;
}

}  // namespace

std::string package_sentence(const PackageError& error, const PackageSentences& sentences) {
  switch (error.failure) {
    case PackageFailure::Encrypted:
      return "암호가 걸린 파일이라 고칠 수 없어요.";
    case PackageFailure::Unreadable:
      return sentences.unreadable;
    case PackageFailure::TooLarge:
      return kTooLargeSentence;
    case PackageFailure::NotZip:
    case PackageFailure::RefusedName:
      break;
  }
  // Not being a ZIP archive and having a refused name give the same sentence.
  return sentences.cannot_open;
}

std::string inconsistent_archive_text() { return error_text(ZIP_ER_INCONS); }

bool package_sizes_allowed(const std::vector<DeclaredSize>& sizes) {
  if (sizes.size() > kMaxPackageEntries) return false;
  std::uint64_t total = 0;
  for (const DeclaredSize& entry : sizes) {
    if (entry.size > kMaxEntrySize) return false;
    // size > 500 × compressed, without overflow.
    if (entry.size > kRatioCheckedFrom && entry.compressed <= (entry.size - 1) / kMaxRatio) {
      // At 20,000,000 bytes the quotient is 39,999: a compressed size of 39,999 is refused, and
      // 40,000, exactly 500 times smaller, passes.
      return false;
    }
    total += entry.size;
    // Testing after each addition keeps the sum small: it stood at 512 MiB at most before adding
    // at most 256 MiB.
    if (total > kMaxPackageSize) return false;
  }
  return true;
}

Result<std::vector<PackagePart>, PackageError> read_package(std::string_view bytes) {
  auto checked = open_checked(bytes);
  if (!checked) return fail(std::move(checked).error());
  std::vector<PackagePart> parts;
  parts.reserve(checked->entries.size());
  for (std::size_t i = 0; i < checked->entries.size(); ++i) {
    EntryMeta& meta = checked->entries[i];
    // The index serves both lists because open_checked filled `entries` in libzip's order. A
    // single unreadable entry fails the whole package.
    auto content = read_exactly(checked->archive.get(), i, meta.size, 0);
    if (!content) return fail(std::move(content).error());
    parts.push_back(PackagePart{std::move(meta.name), std::move(*content)});
  }
  return parts;
}

// Unpacks the bit fields: date 0x0021 is day 1, month 1, year 0 counted from 1980. Seconds are
// stored halved, so a field of 30 means 60 and is refused.
bool is_valid_dos_stamp(DosStamp stamp) {
  const unsigned day = stamp.date & 31u;
  const unsigned month = (stamp.date >> 5) & 15u;
  const unsigned seconds = (stamp.time & 31u) * 2;
  const unsigned minutes = (stamp.time >> 5) & 63u;
  const unsigned hours = stamp.time >> 11;
  return day >= 1 && month >= 1 && month <= 12 && seconds < 60 && minutes < 60 && hours < 24;
}

Result<std::vector<PackageEntryInfo>, PackageError> list_package(std::string_view bytes) {
  auto checked = open_checked(bytes);
  if (!checked) return fail(std::move(checked).error());
  std::vector<PackageEntryInfo> entries;
  for (EntryMeta& meta : checked->entries) {
    entries.push_back(PackageEntryInfo{std::move(meta.name), meta.method, meta.stamp});
  }
  return entries;
}

Result<RawEntry, PackageError> read_raw_entry(std::string_view bytes, std::size_t index) {
  auto checked = open_checked(bytes);
  if (!checked) return fail(std::move(checked).error());
  // The package limits put no ceiling on a compressed size, so it is held against the archive's
  // own length before a buffer of that size is made.
  if (index >= checked->entries.size() || checked->entries[index].compressed_size > bytes.size()) {
    return fail(inconsistent(PackageFailure::Unreadable));
  }
  EntryMeta& meta = checked->entries[index];
  auto compressed =
      read_exactly(checked->archive.get(), index, meta.compressed_size, ZIP_FL_COMPRESSED);
  if (!compressed) return fail(std::move(compressed).error());
  // The checksum and `size` describe the uncompressed content, although the bytes here are still
  // compressed.
  return RawEntry{std::move(meta.name),  meta.method, meta.crc,
                  meta.compressed_size,  meta.size,   meta.stamp,
                  std::move(*compressed)};
}

namespace {

struct SourceDiscard {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceDiscard>;

// A folder entry's name: its trailing "/" removed, one put back unless the rest ends in "\".
std::string folder_name(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // "docs//" becomes "docs/", while a name ending in a backslash gets no slash after it.
  std::string folder(name);
  if (folder.empty() || folder.back() != '\\') folder += '/';
  return folder;
}

// Adds `source` (taken over) as `name`; the new index, or none with libzip's text.
std::optional<zip_uint64_t> add_source(zip_t* out, const std::string& name, zip_source_t* source,
                                       std::string& error) {
  // Accepting null lets callers pass on the result of creating a source without testing it
  // themselves.
  if (source == nullptr) {
    error = zip_strerror(out);
    return std::nullopt;
  }
  const zip_int64_t index = zip_file_add(out, name.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    // zip_file_add takes the source only when it succeeds; on failure it must be freed here.
    zip_source_free(source);
    error = zip_strerror(out);
    return std::nullopt;
  }
  return static_cast<zip_uint64_t>(index);
}

bool set_entry(zip_t* out, zip_uint64_t index, zip_int32_t method, zip_uint32_t level,
               DosStamp stamp, std::string& error) {
  const bool ok = zip_set_file_compression(out, index, method, level) == 0 &&
                  zip_file_set_dostime(out, index, stamp.time, stamp.date, 0) == 0;
  if (!ok) error = zip_strerror(out);
  return ok;
}

// Adds one entry; its stored date and time go to `stamps`. False with libzip's text.
bool add_entry(zip_t* out, const PackageEntry& entry, const CheckedArchive* source,
               std::vector<DosStamp>& stamps, std::string& error) {
  if (entry.copy_of) {
    if (source == nullptr || *entry.copy_of >= source->entries.size()) {
      error = error_text(ZIP_ER_INVAL);
      return false;
    }
    const EntryMeta& meta = source->entries[*entry.copy_of];
    const char* raw = zip_get_name(source->archive.get(), *entry.copy_of, ZIP_FL_ENC_RAW);
    // ZIP_FL_COMPRESSED passes the packed bytes through without inflating them. They are read when
    // `out` is closed, so the source archive has to stay open until then.
    zip_source_t* data =
        zip_source_zip(out, source->archive.get(), *entry.copy_of, ZIP_FL_COMPRESSED, 0, -1);
    // The raw name is preferred over the decoded one, so that the copy carries the stored name
    // bytes.
    const auto index = add_source(out, raw == nullptr ? meta.name : raw, data, error);
    if (!index) return false;
    // A stored entry stays stored; any other method is kept as it is by the default.
    const zip_int32_t method = meta.method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFAULT;
    // Stamps are collected in the order entries are added, which is how stamp_entries matches them
    // to the written directory.
    stamps.push_back(meta.stamp);
    return set_entry(out, *index, method, 0, meta.stamp, error);
  }
  const bool folder = !entry.name.empty() && entry.name.back() == '/';
  const std::string_view bytes = folder ? std::string_view() : entry.bytes;
  // The data is not copied, so `entry.bytes` must remain valid until the archive is closed.
  zip_source_t* data = zip_source_buffer(out, bytes.data(), bytes.size(), 0);
  const auto index = add_source(out, folder ? folder_name(entry.name) : entry.name, data, error);
  if (!index) return false;
  stamps.push_back(entry.stamp);
  if (!folder) {
    const zip_int32_t method = entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    return set_entry(out, *index, method, entry.deflate_level, entry.stamp, error);
  }
  if (zip_file_set_external_attributes(out, *index, 0, ZIP_OPSYS_UNIX, kFolderAttributes) != 0) {
    error = zip_strerror(out);
    return false;
  }
  return set_entry(out, *index, ZIP_CM_STORE, 0, entry.stamp, error);
}

// The bytes a kept buffer source holds after its archive was closed.
Result<std::string> buffer_bytes(zip_source_t* source) {
  if (zip_source_open(source) < 0)
    return fail(std::string(zip_error_strerror(zip_source_error(source))));
  std::string bytes;
  if (zip_source_seek(source, 0, SEEK_END) == 0) {
    const zip_int64_t length = zip_source_tell(source);
    if (length > 0 && zip_source_seek(source, 0, SEEK_SET) == 0) {
      bytes.resize(static_cast<std::size_t>(length));
      if (zip_source_read(source, bytes.data(), bytes.size()) != length) bytes.clear();
    }
  }
  zip_source_close(source);
  // An empty string is the one failure signal: a failed seek, a length of zero or less and a short
  // read all end up here.
  if (bytes.empty()) return fail(std::string(zip_error_strerror(zip_source_error(source))));
  return bytes;
}

// libzip keeps entry times through the local time zone; the stored bytes are set here instead.
Result<void> stamp_entries(std::string& archive, const std::vector<DosStamp>& stamps) {
  const auto records = detail::read_directory(archive);
  if (!records || records->size() != stamps.size()) return fail(error_text(ZIP_ER_INTERNAL));
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    // Patching changes bytes in place without moving any, so one reading of the directory serves
    // the whole loop.
    if (!detail::patch_dos_stamp(archive, (*records)[i], stamps[i].time, stamps[i].date)) {
      return fail(error_text(ZIP_ER_INTERNAL));
    }
  }
  return {};
}

}  // namespace

Result<std::string> write_package_entries(const std::vector<PackageEntry>& entries,
                                          std::string_view source) {
  // With no entries libzip would produce no archive, so a bare end record is built by hand: 4
  // signature bytes and 18 zero bytes make 22.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  std::optional<CheckedArchive> copies;
  for (const PackageEntry& entry : entries) {
    // The source is opened at the first raw copy and then shared by later ones; without copies it
    // is not touched.
    if (!entry.copy_of || copies) continue;
    auto checked = open_checked(source);
    if (!checked) return fail(std::move(checked).error().text);
    copies = std::move(*checked);
  }
  zip_error_t error;
  zip_error_init(&error);
  Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_t* out = buffer ? zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error) : nullptr;
  if (out == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);
  // The archive owns one reference to the buffer and drops it on close or discard. This extra one
  // keeps the written bytes readable afterwards and is released by `buffer`.
  zip_source_keep(buffer.get());
  std::vector<DosStamp> stamps;
  std::string text;
  for (const PackageEntry& entry : entries) {
    if (!add_entry(out, entry, copies ? &*copies : nullptr, stamps, text)) {
      zip_discard(out);
      return fail(std::move(text));
    }
  }
  // Closing is where libzip reads the sources, compresses and writes. If it fails, the archive is
  // still open and has to be discarded, after its message has been copied.
  if (zip_close(out) != 0) {
    text = zip_strerror(out);
    zip_discard(out);
    return fail(std::move(text));
  }
  auto bytes = buffer_bytes(buffer.get());
  if (!bytes) return bytes;
  // Stamping comes last because it needs the finished directory.
  if (auto stamped = stamp_entries(*bytes, stamps); !stamped)
    return fail(std::move(stamped).error());
  return bytes;
}

Result<std::string> write_zip_package(const std::vector<PackagePart>& parts) {
  std::vector<PackageEntry> entries;
  entries.reserve(parts.size());
  for (const PackagePart& part : parts) {
    PackageEntry entry;
    entry.name = part.name;
    // A view into `parts`, which outlives the write because the call below returns first.
    entry.bytes = part.bytes;
    entries.push_back(std::move(entry));
  }
  return write_package_entries(entries, {});
}

}  // namespace mireudam::office
