/*
 * Writes a backup archive under a free name, prunes the backups folder and can copy the result to
 * a second folder. At startup the steps run in order: check for a backup from today, write one,
 * then mirror it. A failed mirror is only logged, so the backup already made still counts.
 */
#include "storage/backup.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "base/log.h"
#include "platform/file_access.h"
#include "platform/local_time.h"
#include "platform/stream_files.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::backup";
// The last number tried, inclusive; when that name is taken too, the search ends with the system's
// "file exists" error.
constexpr unsigned kLastSequence = 999999;

// One process writes backups into one backups folder (the data folder's lock sees to that);
// this lock keeps its own backups from choosing the same free name at once.
std::mutex& backup_writing_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The first name of the current minute that nothing in `folder` holds yet.
Result<std::filesystem::path> free_backup_path(const std::filesystem::path& folder,
                                               const util::Clock& clock) {
  // The clock is read once, so all candidates carry the same minute even if the search runs past
  // its end. With the names for sequences 1 and 2 taken, the result is the name for 3. Nothing is
  // reserved here, so the caller must hold the writing mutex until the file exists.
  const platform::LocalDateTime now = platform::local_date_time(clock.now());
  for (unsigned sequence = 1; sequence <= kLastSequence; ++sequence) {
    std::filesystem::path candidate = folder / backup_file_name(now, sequence);
    if (!platform::path_exists(candidate)) return candidate;
  }
  return fail(fmt::format("압축 파일을 만들지 못했습니다: {}",
                          platform::os_error_from_errno(EEXIST).describe()));
}

Result<void, platform::OsError> copy_file(platform::StreamFiles& streams,
                                          const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  auto input = streams.open_input(from);
  if (!input) return fail(std::move(input).error());
  auto output = streams.create_output(to);
  if (!output) return fail(std::move(output).error());
  // Data passes through in pieces of at most 8192 bytes, and only the bytes actually read are
  // written. With full reads, a 20000-byte file goes as 8192, 8192 and 3616, and a read of 0 then
  // ends the loop.
  std::array<char, 8 * 1024> piece{};
  for (;;) {
    auto got = (*input)->read(piece.data(), piece.size());
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    if (auto written = (*output)->write_all(std::string_view(piece.data(), *got)); !written) {
      return written;
    }
  }
  // Forced to disk before the caller renames the file, so the final name does not come to stand
  // for data that was never stored. The result of the close is passed on as well, so an error
  // there also counts as a failed copy.
  if (auto synced = (*output)->sync(); !synced) return synced;
  return (*output)->close();
}

}  // namespace

Result<BackupEntry> write_backup(const storage::DataPaths& paths, const ExportManifest& manifest,
                                 const BackupServices& services) {
  const util::Clock& clock = services.clock ? *services.clock : util::system_clock();
  platform::FileSystem& files =
      services.archive.files ? *services.archive.files : platform::local_file_system();
  // Held until the function returns, because the archive grows under a ".tmp" name and the chosen
  // name looks free until the final move.
  const std::lock_guard<std::mutex> writing(backup_writing_mutex());
  auto destination = free_backup_path(paths.backups_dir, clock);
  if (!destination) return fail(std::move(destination).error());
  auto written = write_data_archive(paths.data_dir, *destination, manifest, ArchiveKind::kBackup,
                                    services.archive);
  if (!written) return fail(std::move(written).error());
  (void)prune_backups(paths.backups_dir, kBackupsKept, files);
  log::info(kTarget, "백업 완료", {{"file", *destination}});
  return backup_entry_for(*destination);
}

std::optional<BackupEntry> startup_backup(const RecordStore& store, const BackupServices& services) {
  BackupServices own = services;
  // The store's clock fills in for a missing one, so the check for today and the new file's name
  // go by the same time.
  if (own.clock == nullptr) own.clock = &store.context().clock;
  if (has_backup_today(store.paths().backups_dir, *own.clock)) return std::nullopt;
  // The manifest's read lock is released before the archive is begun, so this call does not block
  // the store's writers during the long copy. A failure is logged and gives the same empty result
  // as a day that already has its backup.
  auto entry = write_backup(store.paths(), backup_manifest(store), own);
  if (!entry) {
    log::warn(kTarget, fmt::format("시작 시 백업 실패: {}", entry.error()));
    return std::nullopt;
  }
  mirror_backup(store, *entry, own);
  return std::move(entry).value();
}

void mirror_backup(const RecordStore& store, const BackupEntry& entry,
                   const BackupServices& services) {
  // Trial data and an unset extra folder end the call silently; neither counts as a failure.
  if (store.paths().trial) return;
  const std::optional<std::string> extra = store.settings_snapshot().data.extra_backup_dir;
  if (!extra) return;
  auto copied = copy_to_extra_backup_dir(entry.path, *extra, services.archive);
  if (!copied) {
    log::warn(kTarget, copied.error());
    return;
  }
  log::info(kTarget, "추가 백업 폴더에 복사함", {{"to", *copied}});
}

Result<std::filesystem::path> copy_to_extra_backup_dir(const std::filesystem::path& backup,
                                                       const std::filesystem::path& extra_dir,
                                                       const ArchiveServices& services) {
  platform::FileSystem& files = services.files ? *services.files : platform::local_file_system();
  platform::StreamFiles& streams =
      services.streams ? *services.streams : platform::local_stream_files();
  // The extra folder must already exist: it is not created here, and a missing one or a plain file
  // at that path is refused before anything is written.
  auto folder = platform::path_status(extra_dir);
  if (!folder || folder->kind != platform::PathKind::kFolder) {
    return fail(fmt::format("추가 백업 폴더에 연결할 수 없습니다: {}", extra_dir.string()));
  }
  if (!backup.has_filename()) return fail("백업 파일 이름이 없습니다.");
  const std::filesystem::path copy = extra_dir / backup.filename();
  std::filesystem::path temporary = copy;
  // Appends to the whole name, so "a.zip" becomes "a.zip.tmp" in the same folder, and the rename
  // swaps in a finished copy without crossing file systems.
  temporary += ".tmp";
  auto copied = copy_file(streams, backup, temporary);
  if (copied) copied = files.rename_replace(temporary, copy);
  // Covers a failed copy and a failed rename alike; the error reported is the one from that step,
  // not from the cleanup.
  if (!copied) {
    (void)files.remove_file(temporary);
    return fail(fmt::format("추가 백업 폴더에 복사하지 못했습니다: {}", copied.error().describe()));
  }
  (void)prune_backups(extra_dir, kBackupsKept, files);
  return copy;
}

}  // namespace mireudam::storage
