// The backup files of a folder (the backups folder beside the data folder, or the teacher's
// extra backup folder): their names, the list the page sees, and pruning to the newest 14.
// A backup is named "data-<local %Y%m%d-%H%M>.zip"; a second backup of the same minute takes
// "data-<%Y%m%d-%H%M>-2.zip", then "-3" and so on, so no backup ever replaces another. Only names
// of exactly these forms are listed, counted as the day's backup or deleted by pruning; every
// other file in the folders is left alone.
// Thread rule: any thread; each call sees the folder as it is when it runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/local_time.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::storage {

inline constexpr std::size_t kBackupsKept = 14;

// One backup file as the page sees it.
struct BackupEntry {
  std::string file_name;
  std::string path;
  std::string created_at;  // the file's modification time, UTC record timestamp form
  std::uint64_t size_bytes = 0;

  bool operator==(const BackupEntry&) const = default;
};

// fileName, path, createdAt, sizeBytes.
nlohmann::ordered_json backup_entry_json(const BackupEntry& entry);

// "data-20250301-0930.zip" for `time`; with `sequence` above 1, "data-20250301-0930-2.zip".
std::string backup_file_name(const platform::LocalDateTime& time, unsigned sequence = 1);

// "data-", eight ASCII digits, "-", four ASCII digits, then ".zip" or "-<n>.zip" with n from 2
// (no leading zero, at most six digits). Exact bytes: capitals fail; the digits are not checked
// as a date.
bool is_backup_file_name(std::string_view name);

// Whether backup name `a` was made after `b`: by date and minute, then by sequence.
bool is_newer_backup_name(std::string_view a, std::string_view b);

// The backup names in `folder`, newest first; empty when the folder cannot be listed.
std::vector<std::string> list_backup_names(const std::filesystem::path& folder);

// An entry for each name of list_backup_names, in that order; files that cannot be looked at are
// left out.
std::vector<BackupEntry> list_backups(const std::filesystem::path& folder);

// The entry of the file at `path` (links followed), or "백업 파일을 읽을 수 없습니다: {}" with the
// system's error.
Result<BackupEntry> backup_entry_for(const std::filesystem::path& path);

// Deletes every backup after the newest `keep`; a file that cannot be deleted stays. Gives the
// number deleted.
std::size_t prune_backups(const std::filesystem::path& folder, std::size_t keep,
                          platform::FileSystem& files = platform::local_file_system());

// Whether `folder` holds a backup named for the clock's current local date.
bool has_backup_today(const std::filesystem::path& folder, const util::Clock& clock);

}  // namespace mireudam::storage
