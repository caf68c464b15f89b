// The folders of trial mode. The trial lives in the base folder Mireudam-Trial beside the real
// data root (in the local application-data folder, else in the real root's parent):
//   Mireudam-Trial/app          the trial data root, laid out like a real one (+ seeded.txt)
//   Mireudam-Trial/trial.txt    marks the tree as the trial's, so a start may wipe it
//   Mireudam-Trial/carry.json   the AI and workbench settings carried in (trial/carry.h)
//   Mireudam-Trial/내보낸 파일, Mireudam-Trial/나이스 양식 견본   the trial's own files
// Pure functions over paths (check_trial_folder also reads data_dir.txt); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/data_paths.h"
#include "util/result.h"

namespace mireudam::trial {

inline constexpr std::string_view kTrialMarkerFile = "trial.txt";  // in the base folder
inline constexpr std::string_view kSeedMarkerFile = "seeded.txt";  // in the trial root
inline constexpr std::string_view kCarryFile = "carry.json";       // in the base folder
inline constexpr std::string_view kTrialExportsFolder = "내보낸 파일";
inline constexpr std::string_view kTrialSamplesFolder = "나이스 양식 견본";

// The base folder a trial start would use, found while the process still runs in real mode:
// the real root of the program folder and `local_app_data` (resolve_data_root), the trial root
// beside it (trial_data_root), then its parent. Fails with those operations' sentences.
Result<std::filesystem::path> check_trial_folder(
    const std::filesystem::path& program_dir,
    const std::optional<std::filesystem::path>& local_app_data);

// The base folder of a process in trial mode: the parent of its root, when the root is named
// exactly "app" and its parent exactly "Mireudam-Trial" (byte for byte). Fails with "체험 모드
// 폴더가 아닙니다." in real mode and for any other root.
Result<std::filesystem::path> trial_base_folder(const storage::DataPaths& paths);

}  // namespace mireudam::trial
