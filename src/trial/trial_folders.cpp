/*
 * Finds the trial's base folder by two routes: worked out from the real data root, or taken from a
 * trial process's own paths once its folder names match.
 */
#include "trial/trial_folders.h"

#include <utility>

namespace mireudam::trial {

Result<std::filesystem::path> check_trial_folder(
    const std::filesystem::path& program_dir,
    const std::optional<std::filesystem::path>& local_app_data) {
  auto real_root = storage::resolve_data_root(program_dir, local_app_data);
  if (!real_root) return fail(std::move(real_root).error());
  auto trial_root = storage::trial_data_root(real_root->root, local_app_data);
  if (!trial_root) return fail(std::move(trial_root).error());
  return trial_root->parent_path();
}

Result<std::filesystem::path> trial_base_folder(const storage::DataPaths& paths) {
  constexpr const char* kNotTrial = "체험 모드 폴더가 아닙니다.";
  if (!paths.trial) return fail(kNotTrial);
  const std::filesystem::path& root = paths.root;
  if (root.filename().native() != storage::kTrialRootFolderName) return fail(kNotTrial);
  const std::filesystem::path base = root.parent_path();
  // A bare relative root "app" has an empty parent path and is turned away here, so the caller
  // never gets an empty base to build paths on.
  if (base.empty() || base == root || base.filename().native() != storage::kTrialBaseFolderName) {
    return fail(kNotTrial);
  }
  return base;
}

}  // namespace mireudam::trial
