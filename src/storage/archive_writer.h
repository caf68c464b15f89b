// The data archive: one ZIP of the data folder, written for an export or for a backup. Format:
// entry 1 is "export-manifest.json" (archive_manifest.h); then every file of the data folder as
// "data/<relative path>" ('/' between the parts, each part's name as UTF-8 text with bad bytes
// read as U+FFFD), sorted by that relative path's bytes (ties: the full path). Only files, no
// folder entries, no comment; every entry deflated at level 6 and dated 1980-01-01 00:00:00.
// Never in an archive: files named "*.tmp" (unfinished writes), links (neither added nor
// entered) and anything that is neither a file nor a folder. An export also leaves out the
// top-level folders "ai-pending" and "_quarantine"; a backup leaves out, directly in
// "materials", the material version files "<stem>.v<digits>.bin", the page stores "*.pages" and
// the scan folders "*.scan".
//
// The archive is written as "<destination>.tmp", forced to disk and moved over the destination,
// so an existing destination stays whole until a complete archive replaces it. The writer takes
// no lock: files are read as they are on disk when copied. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/file_system.h"
#include "platform/stream_files.h"
#include "storage/archive_manifest.h"
#include "util/result.h"

namespace mireudam::storage {

enum class ArchiveKind { kExport, kBackup };

// Whether the walk leaves out the file `name` found in the folder `parent` (the folder's
// relative path with '/' between its parts; empty for the data folder itself).
bool archive_leaves_out_file(ArchiveKind kind, std::string_view parent, std::string_view name);
// The same for a folder; a left-out folder is not entered.
bool archive_leaves_out_folder(ArchiveKind kind, std::string_view parent, std::string_view name);

// The writer's file services; null members take the real ones. Tests hand in ones that fail.
struct ArchiveServices {
  platform::FileSystem* files = nullptr;     // the destination's folder, the move, removal
  platform::StreamFiles* streams = nullptr;  // the data files and the archive itself
};

// Writes the archive of `data_dir` to `destination` (its folder made when missing, an existing
// file replaced) and gives the archive's size (0 when it cannot be read after the move). On any
// failure the temporary file is removed and the sentence is "압축 파일을 만들지 못했습니다: {}"
// with the system's words for a file error, libzip's for an archive error.
Result<std::uint64_t> write_data_archive(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& destination,
                                         const ExportManifest& manifest, ArchiveKind kind,
                                         const ArchiveServices& services = {});

}  // namespace mireudam::storage
