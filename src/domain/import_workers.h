// The import of a data archive: read whole without any lock, then, under the store's write lock
// from the pre-import backup to the log line, the records and materials of the chosen mode and
// the count of originals still missing. Any thread; it takes the store's write lock itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "domain/import_merge.h"
#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::domain {

enum class ImportMode { kMerge, kReplace };

struct ImportResult {
  ImportMode mode = ImportMode::kMerge;
  ImportCounts counts;
  std::optional<std::string> backup_path;
  std::uint32_t originals_missing = 0;
};

struct ImportInput {
  std::string path;
  ImportMode mode = ImportMode::kMerge;  // "merge" or "replace", lower case
};

const json::StructReader<ImportInput>& describe(std::type_identity<ImportInput>);

// Fails with the reader's sentence (nothing changed, no backup), the backup's sentence (no
// record touched) or the first write's or removal's sentence (what was done before stays done;
// the pre-import backup and its originals folder hold the earlier state). Logs "가져오기 완료".
Result<ImportResult> import_archive(storage::RecordStore& store, const std::filesystem::path& path,
                                    ImportMode mode);

// Test hooks, each called when set: once the archive is read (no lock held yet), once the
// write lock is held and once the pre-import backup is written. Tests use them to overlap other
// commands with an import, the benchmark to time the backup apart; none in the program.
struct ImportTestHooks {
  std::function<void()> after_reading;
  std::function<void()> inside_lock;
  std::function<void()> after_backup;
};
void set_import_test_hooks(ImportTestHooks hooks);

// The command's body: the trial-mode guard with the real root of now (a refusal reads nothing),
// then import_archive. A fault that ends it abnormally is logged and answered "작업 중 오류가
// 났습니다: {}".
Result<ImportResult> import_zip_worker(storage::RecordStore& store, const ImportInput& input);

// `mode`, `added`, `updated`, `unchanged`, `deleted`, then `backupPath` when there is one and
// `originalsMissing` when it is not 0.
nlohmann::ordered_json import_result_json(const ImportResult& result);

}  // namespace mireudam::domain
