/*
 * Answers three archive commands from the application state: one exports the store's data to a
 * given path, one writes a backup, one lists the backups. Each handler first obtains the state and
 * answers its error if there is none. A backup is written while the caller waits, then a detached
 * thread makes the extra copy, so the outcome of that copy shows up in the log and not in the
 * answer.
 */
#include "commands/archives.h"

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "base/log.h"
#include "platform/thread.h"
#include "storage/backup.h"
#include "storage/data_export.h"
#include "storage/record_store.h"
#include "json/json_read.h"

namespace mireudam::commands {

struct ExportInput {
  std::string path;
};

// The argument only carries the type, so this overload is found without an ExportInput at hand.
// The reader is built on the first call and kept, which keeps the returned reference valid.
const json::StructReader<ExportInput>& describe(std::type_identity<ExportInput>) {
  static const auto reader =
      json::StructReader<ExportInput>("ExportInput").required("path", &ExportInput::path);
  return reader;
}

namespace {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

constexpr std::string_view kTarget = "mireudam::commands::archives";

CommandResult<> export_zip(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  auto input = call.required<ExportInput>("input");
  if (!input) return fail(input.error());
  auto exported = storage::export_data((*state)->store(), input->path);
  if (!exported) return fail(std::move(exported).error());
  return storage::export_result_json(*exported);
}

// The copy into the extra folder runs after the answer; the command never waits for it.
void start_mirror(std::shared_ptr<storage::RecordStore> store, storage::BackupEntry entry) {
  // Both captures are copies: the thread can outlive the command, so it holds its own share of the
  // store and its own entry.
  auto started = platform::start_detached_thread([store, entry] {
    try {
      storage::mirror_backup(*store, entry);
    } catch (const std::exception& error) {
      log::error(kTarget, "추가 백업 복사 중 오류", {{"error", error.what()}});
    }
  });
  // The backup itself is already written here, so a thread that does not start costs a warning and
  // backup_now still succeeds.
  if (!started) {
    log::warn(kTarget, "추가 백업 복사를 시작하지 못했습니다",
              {{"error", started.error().describe()}});
  }
}

CommandResult<> backup_now(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  storage::RecordStore& store = (*state)->store();
  storage::BackupServices services;
  services.clock = &store.context().clock;
  auto entry = storage::write_backup(store.paths(), storage::backup_manifest(store), services);
  if (!entry) return fail(std::move(entry).error());
  // Runs only after write_backup succeeded, so there is an entry to copy.
  start_mirror((*state)->shared_store(), *entry);
  return storage::backup_entry_json(*entry);
}

CommandResult<> backup_list(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const storage::BackupEntry& entry : storage::list_backups((*state)->paths().backups_dir)) {
    list.push_back(storage::backup_entry_json(entry));
  }
  return list;
}

}  // namespace

void register_archive_commands(dispatch::CommandRegistry& registry) {
  registry.add("export_zip", Pool::kBlocking, export_zip);
  registry.add("backup_now", Pool::kBlocking, backup_now);
  registry.add("backup_list", Pool::kFast, backup_list);
}

}  // namespace mireudam::commands
