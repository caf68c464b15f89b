// The archive workers behind export_zip, backup_now and backup_list: a whole-folder export to a
// path the teacher chose, a backup now (its copy into the extra folder started after it, never
// waited for) and the backups kept. Thread-safe: each takes what it needs of the store's lock.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "storage/backup_files.h"
#include "storage/data_export.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::domain {

struct ExportInput {
  std::string path;
};

const json::StructReader<ExportInput>& describe(std::type_identity<ExportInput>);

// The data folder written to `input.path` as an export archive with the store's manifest (the
// read lock held only for the manifest); the store and the data folder are never changed. Fails,
// before anything is written, with the trial-mode guard's sentence (a destination in the real
// data root, or that root unknown, in trial mode), with "내보낼 파일은 프로그램 자료 폴더 밖에
// 저장해 주세요." for a destination inside the data root; otherwise with the archive writer's
// sentence. Logs "내보내기 완료" with the counts on success.
Result<storage::ExportResult> export_zip_worker(const storage::RecordStore& store,
                                                const ExportInput& input);

// A backup with the store's manifest, dated by the store's clock; fails with write_backup's
// sentence. The copy into the extra folder runs after the answer on a thread of its own that
// keeps the store; its failures only go to the log.
Result<storage::BackupEntry> backup_now_worker(std::shared_ptr<storage::RecordStore> store);

// The backups kept in the data folder's backup folder, as list_backups gives them.
std::vector<storage::BackupEntry> backup_list_worker(const storage::RecordStore& store);

}  // namespace mireudam::domain
