// The bodies of the three mode-switch commands: trial_open (real → trial), trial_reset (trial →
// a fresh trial) and trial_leave (trial → real). Each checks the mode, the first two write the
// carry file, and all restart the program (trial/restart.h). Success: the program ends soon
// after the answer; a failure is one sentence and the process runs on in its mode.
// Thread-safe: only the settings copy takes the store's read lock, for the copy alone.
#pragma once

#include "storage/data_paths.h"
#include "trial/restart.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::trial {

// "이미 체험 모드예요." in trial mode; else the base folder of check_trial_folder (with the local
// folder of now), carry.json from the live settings, and the restart with "--trial".
Result<void> trial_open_worker(const storage::RecordStore& store, const ProcessControl& process);

// "체험 모드에서만 처음으로 되돌릴 수 있어요." in real mode; else trial_base_folder, carry.json
// from the trial's own settings, and the restart with "--trial-reset".
Result<void> trial_reset_worker(const storage::RecordStore& store, const ProcessControl& process);

// "체험 모드가 아니에요." in real mode; else the restart in real mode (no carry file).
Result<void> trial_leave_worker(const storage::DataPaths& paths, const ProcessControl& process);

}  // namespace mireudam::trial
