// The preparation of every start in trial mode, after the trial root's lock is held and before
// the application state loads: the trial folders must be the trial's own and lie apart from the
// real data root; the carried settings come in; and on the first start, after a start that
// failed part way, or when a reset was asked for, the trial data is wiped and seeded again.
// Wiping is allowed only in a folder marked by trial.txt or holding no files at all.
//
//   Mireudam-Trial/trial.txt   written when missing, after a wipe (two CR LF lines)
//   app/seeded.txt             deleted before a wipe, written after a seed that succeeded
//
// One thread: the start-up thread. The store it loads is its own and is released before the
// application state loads one.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "storage/data_paths.h"
#include "storage/record_store_load.h"
#include "util/result.h"

namespace mireudam::trial {

inline constexpr std::string_view kTrialMarkerText =
    "미르담 체험 모드 폴더입니다. 가상의 학생 자료만 들어 있어요.\r\n"
    "실제 자료 폴더(Mireudam)와는 따로 있어요. 이 폴더는 지워도 됩니다.\r\n";
inline constexpr std::string_view kSeedMarkerText = "체험 자료를 만들었습니다.\r\n";

// What a wipe removes, in order: the root's data and backups, the base folder's exported files
// and sample workbooks. Logs, app.lock, uploads, trial.txt and carry.json stay.
std::vector<std::filesystem::path> trial_clear_targets(const storage::DataPaths& paths,
                                                       const std::filesystem::path& base_folder);

// Prepares the trial root of `paths` against the real root `real_root`; `reset` asks for a fresh
// seed. Fails with one sentence, which start-up shows as its error: "체험 모드 폴더가
// 아닙니다.", the overlap sentence, "체험 폴더 표시가 없고 파일이 들어 있어 지우지 않았습니다.",
// "체험 자료를 지우지 못했습니다: {}", "체험 폴더 밖은 지우지 않습니다.", "체험 폴더를 만들 수
// 없습니다: {}", "체험 자료 표시를 쓰지 못했습니다: {}", or the sentence of the folders, the
// load or the seed. `services` are the loaded stores' (tests inject write failures there).
Result<void> prepare_trial_folder(const storage::DataPaths& paths,
                                  const std::filesystem::path& real_root, bool reset,
                                  const storage::StoreServices& services = {});

}  // namespace mireudam::trial
