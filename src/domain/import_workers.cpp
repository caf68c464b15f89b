/*
 * Carries an import from command input to JSON answer. import_zip_worker checks the path and turns
 * exceptions into a failed Result; import_archive reads the archive, takes the write lock, writes
 * a backup and hands over to import_locked, which picks the merge or replace functions. Counts and
 * the folder for set-aside originals are passed down by reference and filled on the way. The test
 * hooks are the one piece of global state and have their own mutex.
 */
#include "domain/import_workers.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "domain/import_materials.h"
#include "domain/import_replace.h"
#include "storage/archive_manifest.h"
#include "storage/backup.h"
#include "storage/data_paths.h"
#include "storage/import_archive.h"
#include "storage/record_store.h"

namespace mireudam::json {

// A specialization must be declared before the first use that would instantiate the template, so
// it stands ahead of describe, whose reader covers the `mode` field.
template <>
struct EnumNames<domain::ImportMode> {
  // import_result_json spells the same two words by hand, so a changed name has to be changed
  // there too.
  static constexpr std::array<std::pair<domain::ImportMode, std::string_view>, 2> kNames{{
      {domain::ImportMode::kMerge, "merge"},
      {domain::ImportMode::kReplace, "replace"},
  }};
};

}  // namespace mireudam::json

namespace mireudam::domain {

// The empty type_identity argument selects the overload by type, without an ImportInput object.
// The reader is built once, on the first call, and the reference stays valid afterwards.
const json::StructReader<ImportInput>& describe(std::type_identity<ImportInput>) {
  static const auto reader = json::StructReader<ImportInput>("ImportInput")
                                 .required("path", &ImportInput::path)
                                 .required("mode", &ImportInput::mode);
  return reader;
}

namespace {

constexpr std::string_view kTarget = "mireudam::domain::import";

std::mutex hooks_mutex;
ImportTestHooks hooks;  // guarded by hooks_mutex

// The hook is copied under the mutex and called after its release, so a hook may block or call
// set_import_test_hooks without deadlocking on the non-recursive mutex. An unset hook is skipped,
// as calling an empty std::function throws.
void run_hook(std::function<void()> ImportTestHooks::*which) {
  std::function<void()> hook;
  {
    const std::scoped_lock guard(hooks_mutex);
    hook = hooks.*which;
  }
  if (hook) hook();
}

// Records go before materials in both modes, and a record failure leaves the materials untouched.
// In merge mode the order also matters because merge_imported_records changes ids and references
// inside `archive`, and the materials step then works on that changed object.
Result<void> import_locked(storage::RecordStoreState& state, storage::ArchiveContents& archive,
                           ImportMode mode, ImportCounts& counts, OriginalsAside& aside) {
  if (mode == ImportMode::kMerge) {
    if (auto merged = merge_imported_records(state, archive, counts); !merged) return merged;
    return merge_imported_materials(state, archive, counts, aside);
  }
  if (auto replaced = replace_imported_records(state, archive, counts); !replaced) return replaced;
  return replace_materials_from_import(state, archive, counts, aside);
}

}  // namespace

void set_import_test_hooks(ImportTestHooks new_hooks) {
  const std::scoped_lock guard(hooks_mutex);
  hooks = std::move(new_hooks);
}

Result<ImportResult> import_archive(storage::RecordStore& store, const std::filesystem::path& path,
                                    ImportMode mode) {
  const storage::StoreContext& context = store.context();
  storage::ImportLimits limits;
  limits.free_space_reserve = context.import_free_space_reserve;
  // Reading happens before the lock is taken, so a long read does not hold up other users of the
  // store.
  auto archive = storage::read_import_archive(path, store.paths().root, limits,
                                              {context.clock, context.random});
  if (!archive) return fail(std::move(archive).error());
  run_hook(&ImportTestHooks::after_reading);

  // Held until the function returns, so no other writer can get in between the backup and the
  // import and leave a change that the backup lacks.
  storage::WriteLocked locked = store.write();
  storage::RecordStoreState& state = locked.state();
  run_hook(&ImportTestHooks::inside_lock);
  storage::BackupServices services;
  services.clock = &context.clock;
  services.archive.files = &context.writer.file_system();
  auto backup = storage::write_backup(store.paths(),
                                      storage::backup_manifest(state, context.clock), services);
  if (!backup) return fail(std::move(backup).error());
  run_hook(&ImportTestHooks::after_backup);

  ImportResult result;
  result.mode = mode;
  OriginalsAside aside;
  // The folder is named after the backup: a file name "a.zip" gives "a-originals" beside it.
  // stem() drops just the last extension.
  aside.folder = store.paths().backups_dir /
                 (std::filesystem::path(backup->file_name).stem().string() + "-originals");
  auto done = import_locked(state, *archive, mode, result.counts, aside);
  // Also after a failure: the teacher's files that left `materials` are there.
  if (aside.count > 0) {
    log::info(kTarget, "가져오기 전 원본을 옮겨 둠",
              {{"folder", aside.folder.string()}, {"count", aside.count}});
  }
  if (!done) return fail(std::move(done).error());
  // Counted after the materials step and still under the lock, so the number describes the state
  // this import leaves.
  result.originals_missing = count_missing_originals(state.materials, context.data_dir());
  log::info(kTarget, "가져오기 완료",
            {{"mode", mode == ImportMode::kMerge ? "Merge" : "Replace"},
             {"added", result.counts.added},
             {"updated", result.counts.updated},
             {"unchanged", result.counts.unchanged},
             {"deleted", result.counts.deleted}});
  result.backup_path = backup->path;
  return result;
}

Result<ImportResult> import_zip_worker(storage::RecordStore& store, const ImportInput& input) {
  const std::filesystem::path path(input.path);
  if (auto allowed = storage::refuse_real_folder_in_trial(
          store.paths(), storage::real_data_root(store.paths()), path);
      !allowed) {
    return fail(std::move(allowed).error());
  }
  try {
    return import_archive(store, path, input.mode);
  } catch (const std::exception& error) {
    log::error(kTarget, "가져오기 중 오류", {{"command", "import_zip"}, {"error", error.what()}});
    return fail(fmt::format("작업 중 오류가 났습니다: {}", error.what()));
  }
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the output
// keys.
nlohmann::ordered_json import_result_json(const ImportResult& result) {
  nlohmann::ordered_json value;
  value["mode"] = result.mode == ImportMode::kMerge ? "merge" : "replace";
  value["added"] = result.counts.added;
  value["updated"] = result.counts.updated;
  value["unchanged"] = result.counts.unchanged;
  value["deleted"] = result.counts.deleted;
  if (result.backup_path) value["backupPath"] = *result.backup_path;
  if (result.originals_missing != 0) value["originalsMissing"] = result.originals_missing;
  return value;
}

}  // namespace mireudam::domain
