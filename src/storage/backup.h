// Backups of the data folder: a backup archive (archive_writer.h, kind Backup) in the backups
// folder beside the data folder, made once a day at start, on demand, before an import and
// before a format conversion; the newest 14 stay. Start-up and on-demand backups are also copied
// into the settings' extra backup folder (never in trial mode), which is pruned the same way.
//
// Thread rule: any thread. write_backup calls are serialised among themselves, so two backups of
// one minute get two names; it takes no store lock, so an import may call it while it holds the
// store's write lock. Lock order: the store's lock, then the backup writing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "storage/data_paths.h"
#include "storage/archive_manifest.h"
#include "storage/archive_writer.h"
#include "storage/backup_files.h"
#include "storage/record_store.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::storage {

// Null members take the real ones (the clock: the system clock for write_backup, the store's for
// the calls that take a store).
struct BackupServices {
  const util::Clock* clock = nullptr;
  ArchiveServices archive;
};

// Writes a backup of `paths.data_dir` with `manifest` into `paths.backups_dir` under the first
// free name for the current local minute, prunes that folder to 14, logs "백업 완료" and gives
// the new file's entry. Fails with the archive writer's sentence (nothing pruned), or with
// "백업 파일을 읽을 수 없습니다: {}" when the new file cannot be looked at (pruning has run).
Result<BackupEntry> write_backup(const storage::DataPaths& paths, const ExportManifest& manifest,
                                 const BackupServices& services = {});

// The day's backup at start: nothing when a backup of today's local date exists; otherwise a
// backup with the store's manifest, then its copy into the extra folder. Failures only go to the
// log ("시작 시 백업 실패: {}"); gives the new entry or nothing.
std::optional<BackupEntry> startup_backup(const RecordStore& store,
                                          const BackupServices& services = {});

// Copies `entry` into the settings' extra backup folder, when one is set and not in trial mode.
// Reports only to the log: "추가 백업 폴더에 복사함" with `to`, or the failure sentence as a
// warning.
void mirror_backup(const RecordStore& store, const BackupEntry& entry,
                   const BackupServices& services = {});

// Copies the backup file into `extra_dir` (which must already exist: it is never created) via
// "<name>.tmp", replacing a file of the same name, then prunes that folder to 14; gives the
// copy's path. Fails with "추가 백업 폴더에 연결할 수 없습니다: {folder}", "백업 파일 이름이
// 없습니다." or "추가 백업 폴더에 복사하지 못했습니다: {}" (the temporary copy removed).
Result<std::filesystem::path> copy_to_extra_backup_dir(const std::filesystem::path& backup,
                                                       const std::filesystem::path& extra_dir,
                                                       const ArchiveServices& services = {});

}  // namespace mireudam::storage
