// app_info: the program's version, its folders, the data folder's device id and, in trial mode,
// the trial's own folders for the page's file dialogs. Fast pool; never fails.
#include <nlohmann/json.hpp>

#include "base/version.h"
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/record_store.h"
#include "text/utf8.h"
#include "trial/trial_folders.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

// A folder as the page shows it (invalid UTF-8 as U+FFFD).
std::string folder_text(const std::filesystem::path& folder) {
  return text::to_utf8_lossy(folder.native());
}

nlohmann::ordered_json app_info(const state::AppState& state) {
  const storage::DataPaths& paths = state.paths();
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["version"] = kVersion;
  info["dataDir"] = folder_text(paths.data_dir);
  info["backupDir"] = folder_text(paths.backups_dir);
  info["logDir"] = folder_text(paths.logs_dir);
  info["portable"] = paths.portable;
  info["deviceId"] = state.store().device_id();
  if (paths.trial) {
    info["trial"] = true;
    if (auto base = trial::trial_base_folder(paths)) {
      info["trialExports"] = folder_text(*base / trial::kTrialExportsFolder);
      info["trialSamples"] = folder_text(*base / trial::kTrialSamplesFolder);
    }
  }
  return info;
}

}  // namespace

void register_app_commands(dispatch::CommandRegistry& registry) {
  registry.add("app_info", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    return app_info(**state);
  });
}

}  // namespace mireudam::commands
