/*
 * Checks the current mode, finds the trial base folder, writes the carried settings and only then
 * asks for the restart. The order matters: the restart ends this process, so the file must be
 * complete before it, and a failure at an earlier step returns with the program still running.
 * Leaving the trial needs neither the folder nor the file.
 */
#include "trial/mode_switch.h"

#include <utility>

#include "platform/environment.h"
#include "storage/record_store.h"
#include "trial/carry.h"
#include "trial/trial_folders.h"

namespace mireudam::trial {

Result<void> trial_open_worker(const storage::RecordStore& store, const ProcessControl& process) {
  const storage::DataPaths& paths = store.paths();
  if (paths.trial) return fail("이미 체험 모드예요.");
  auto base = check_trial_folder(paths.program_dir, platform::local_app_data_folder());
  if (!base) return fail(std::move(base).error());
  if (auto written = write_carry_file(*base, store.settings_snapshot()); !written) {
    return fail(std::move(written).error());
  }
  // `after` stays empty because restart_app fills in the process id.
  return restart_app(process,
                     RestartMode{.after = std::nullopt, .trial = true, .trial_reset = false});
}

Result<void> trial_reset_worker(const storage::RecordStore& store, const ProcessControl& process) {
  const storage::DataPaths& paths = store.paths();
  if (!paths.trial) return fail("체험 모드에서만 처음으로 되돌릴 수 있어요.");
  auto base = trial_base_folder(paths);
  if (!base) return fail(std::move(base).error());
  if (auto written = write_carry_file(*base, store.settings_snapshot()); !written) {
    return fail(std::move(written).error());
  }
  // A reset sets both flags, since the new process is to be in trial mode again.
  return restart_app(process,
                     RestartMode{.after = std::nullopt, .trial = true, .trial_reset = true});
}

Result<void> trial_leave_worker(const storage::DataPaths& paths, const ProcessControl& process) {
  if (!paths.trial) return fail("체험 모드가 아니에요.");
  return restart_app(process,
                     RestartMode{.after = std::nullopt, .trial = false, .trial_reset = false});
}

}  // namespace mireudam::trial
