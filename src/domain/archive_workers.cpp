/*
 * Runs export and backup requests against a record store by chaining storage calls and passing the
 * first failure on as the answer. An export checks its destination, takes a manifest from the
 * store, then writes the archive. A backup writes its file, then hands the store and the finished
 * entry to a detached thread that mirrors it. Listing just reads the backups folder.
 */
#include "domain/archive_workers.h"

#include <exception>
#include <utility>

#include "base/log.h"
#include "platform/thread.h"
#include "storage/archive_manifest.h"
#include "storage/archive_writer.h"
#include "storage/backup.h"
#include "storage/data_export.h"
#include "storage/record_store.h"

namespace mireudam::domain {

const json::StructReader<ExportInput>& describe(std::type_identity<ExportInput>) {
  static const auto reader =
      json::StructReader<ExportInput>("ExportInput").required("path", &ExportInput::path);
  return reader;
}

namespace {

constexpr std::string_view kTarget = "mireudam::domain::archives";
constexpr std::string_view kExportTarget = "mireudam::domain::transfer";

// The copy into the extra folder runs after the answer; the command never waits for it.
void start_mirror(std::shared_ptr<storage::RecordStore> store, storage::BackupEntry entry) {
  // The lambda holds its own copies of the pointer and the entry, since the thread can outlive the
  // worker that started it. Errors are caught inside because an exception leaving a thread's
  // function would end the program.
  auto started = platform::start_detached_thread([store, entry] {
    try {
      storage::mirror_backup(*store, entry);
    } catch (const std::exception& error) {
      log::error(kTarget, "추가 백업 복사 중 오류", {{"error", error.what()}});
    }
  });
  if (!started) {
    log::warn(kTarget, "추가 백업 복사를 시작하지 못했습니다",
              {{"error", started.error().describe()}});
  }
}

}  // namespace

Result<storage::ExportResult> export_zip_worker(const storage::RecordStore& store,
                                                const ExportInput& input) {
  const storage::DataPaths& paths = store.paths();
  // Runs before the folder check, so when both would refuse a path the answer is this one's.
  if (auto allowed =
          storage::refuse_real_folder_in_trial(paths, storage::real_data_root(paths), input.path);
      !allowed) {
    return fail(std::move(allowed).error());
  }
  if (auto outside = storage::check_export_destination(paths.root, input.path,
                                                        storage::ExportKind::kDataFolder);
      !outside) {
    return fail(std::move(outside).error());
  }
  // Taken once, so the archive writer, the log line and the answer get the same counts.
  const storage::ExportManifest manifest = storage::backup_manifest(store);
  auto size = storage::write_data_archive(paths.data_dir, input.path, manifest,
                                          storage::ArchiveKind::kExport);
  if (!size) return fail(std::move(size).error());
  log::info(kExportTarget, "내보내기 완료",
            {{"classes", manifest.counts.classes},
             {"students", manifest.counts.students},
             {"notes", manifest.counts.notes},
             {"drafts", manifest.counts.drafts}});
  return storage::ExportResult{input.path, *size, manifest.counts};
}

Result<storage::BackupEntry> backup_now_worker(std::shared_ptr<storage::RecordStore> store) {
  storage::BackupServices services;
  services.clock = &store->context().clock;
  auto entry = storage::write_backup(store->paths(), storage::backup_manifest(*store), services);
  if (!entry) return fail(std::move(entry).error());
  // Moved only here: services.clock points into the store, so write_backup had to finish first.
  start_mirror(std::move(store), *entry);
  return entry;
}

std::vector<storage::BackupEntry> backup_list_worker(const storage::RecordStore& store) {
  return storage::list_backups(store.paths().backups_dir);
}

}  // namespace mireudam::domain
