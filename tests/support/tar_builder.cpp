/*
 * Turns a list of entries into a gzip-compressed tar file through libarchive's write interface.
 * Filter and format are chosen before the file is opened; then each entry goes out as a header,
 * followed by its bytes if it is a regular file with content. Failed writes end the process in
 * check(), so callers get no error to handle.
 */
#include "support/tar_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>

namespace mireudam::testing {
namespace {

// libarchive's codes fall as severity rises, so warnings pass here and failed or fatal results
// abort.
void check(int status, archive* writer) {
  if (status >= ARCHIVE_WARN) return;
  std::fprintf(stderr, "tar builder: %s\n", archive_error_string(writer));
  std::abort();
}

mode_t file_type(TarEntry::Kind kind) {
  switch (kind) {
    case TarEntry::Kind::kFolder: return AE_IFDIR;
    case TarEntry::Kind::kLink: return AE_IFLNK;
    case TarEntry::Kind::kFifo: return AE_IFIFO;
    case TarEntry::Kind::kDevice: return AE_IFCHR;
    // A hard link has no file type of its own; the target set on the entry is what makes it one.
    case TarEntry::Kind::kFile:
    case TarEntry::Kind::kHardLink: break;
  }
  return AE_IFREG;
}

}  // namespace

void write_tar_gz(const std::filesystem::path& path, const std::vector<TarEntry>& entries) {
  archive* writer = archive_write_new();
  check(archive_write_add_filter_gzip(writer), writer);
  check(archive_write_set_format_pax_restricted(writer), writer);
  check(archive_write_open_filename(writer, path.c_str()), writer);
  for (const TarEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_filetype(entry, file_type(item.kind));
    archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
    if (item.kind == TarEntry::Kind::kLink) archive_entry_set_symlink(entry, item.data.c_str());
    if (item.kind == TarEntry::Kind::kHardLink) archive_entry_set_hardlink(entry, item.data.c_str());
    if (item.kind == TarEntry::Kind::kDevice) archive_entry_set_rdev(entry, makedev(1, 3));
    const bool has_data = item.kind == TarEntry::Kind::kFile;
    // For links, data holds the target, so its length must not be announced as content that never
    // follows.
    archive_entry_set_size(entry, has_data ? static_cast<la_int64_t>(item.data.size()) : 0);
    check(archive_write_header(writer, entry), writer);
    if (has_data && !item.data.empty()) {
      if (archive_write_data(writer, item.data.data(), item.data.size()) < 0) check(ARCHIVE_FATAL, writer);
    }
    archive_entry_free(entry);
  }
  check(archive_write_close(writer), writer);
  archive_write_free(writer);
}

}  // namespace mireudam::testing
