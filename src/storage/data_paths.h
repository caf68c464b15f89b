// Where the program keeps its files. One data root holds everything (the record store and
// settings under data/, backups/, logs/, the lock file app.lock); its place comes from
// data_dir.txt in the program folder when that names one (a portable set-up), else the folder
// Mireudam under the local application-data folder; trial mode uses a root of its own,
// Mireudam-Trial/app, kept apart from the real one. The AI work folder is a private folder
// outside the root. Folders are created 0700.
//
// DataPaths is immutable once resolved and copied by value; the functions may run on any
// thread (resolve_paths runs once, on the main thread at start-up, before the log is open).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::storage {

// Where the AI work folder is chosen: the base folder (ProgramData) and the marker file
// <root>/ai-sandbox.txt that names the folder chosen last.
struct AiWorkFolderConfig {
  std::filesystem::path base;
  std::filesystem::path marker;

  bool operator==(const AiWorkFolderConfig&) const = default;
};

struct DataPaths {
  std::filesystem::path root;
  std::filesystem::path data_dir;        // <root>/data
  std::filesystem::path backups_dir;     // <root>/backups
  std::filesystem::path logs_dir;        // <root>/logs
  std::filesystem::path ai_work_dir;     // the private AI work folder; empty: none
  std::optional<AiWorkFolderConfig> ai_work_config;  // none without a usable base folder
  std::filesystem::path ai_log_dir;      // <root>/data/ai-log
  std::filesystem::path ai_pending_dir;  // <root>/data/ai-pending
  std::filesystem::path program_dir;     // the folder of the running executable
  bool portable = false;                 // the root was named by data_dir.txt
  bool trial = false;                    // trial mode

  bool operator==(const DataPaths&) const = default;
};

// The folders under data/, in the order they are made; the store and other parts rely on them.
inline constexpr std::array<std::string_view, 8> kDataFolderNames{
    "classes", "students", "notes", "drafts", "chats", "materials", "ai-log", "ai-pending"};

struct DataRoot {
  std::filesystem::path root;
  bool portable = false;
};

// Picks the AI work folder under ProgramData, given that folder and <root>/ai-sandbox.txt;
// gives its path or the sentence why there is none.
using AiWorkFolderChooser = std::function<Result<std::filesystem::path>(
    const std::filesystem::path& program_data, const std::filesystem::path& sandbox_file)>;

// What resolve_paths reads from the process; current_path_inputs() gives the real ones.
struct PathInputs {
  Result<std::filesystem::path, platform::OsError> executable;  // the running executable
  std::optional<std::filesystem::path> local_app_data;
  std::optional<std::filesystem::path> program_data;
  AiWorkFolderChooser choose_ai_work_folder;  // empty: no AI work folder
};
PathInputs current_path_inputs();

// The whole resolution: program folder, data root (and trial root), the record, the fixed
// folders, then the AI work folder. Fails with one sentence: "프로그램 위치를 알 수 없습니다: {}",
// "프로그램 폴더를 알 수 없습니다.", or the sentence of a step below. An AI work folder that
// cannot be had is only a warning; the record then has none.
Result<DataPaths> resolve_paths(bool trial, const PathInputs& inputs);

// data_dir.txt's line (absolute as written, else inside the program folder; portable), else
// Mireudam under the local application-data folder. Fails with the sentence of
// read_config_line or "LOCALAPPDATA 폴더를 찾을 수 없습니다.".
Result<DataRoot> resolve_data_root(const std::filesystem::path& program_dir,
                                   const std::optional<std::filesystem::path>& local_app_data);

inline constexpr std::string_view kTrialBaseFolderName = "Mireudam-Trial";
inline constexpr std::string_view kTrialRootFolderName = "app";

// <holder>/Mireudam-Trial/app, where holder is the local application-data folder when known,
// else the real root's parent. Fails with "체험 폴더가 실제 자료 폴더와 겹쳐서 체험 모드를 열 수
// 없어요." when the real root has no parent to hold it, or when the base folder or the trial
// root overlaps the real root (platform::paths_overlap: case, "..", links).
Result<std::filesystem::path> trial_data_root(
    const std::filesystem::path& real_root,
    const std::optional<std::filesystem::path>& local_app_data);

// The record for `root` with every fixed folder joined on; no AI work folder.
DataPaths build_data_paths(const std::filesystem::path& root,
                           const std::filesystem::path& program_dir, bool portable, bool trial);

// Makes the fixed folders in their order (the first failure stops with "자료 폴더를 만들 수
// 없습니다: {folder} ({error})"), then the AI work folder when one is set and nothing is at its
// path (a failure there is the warning "AI 작업 폴더를 만들 수 없습니다: {}" and no error).
Result<void> create_data_folders(const DataPaths& paths);

// The root outside trial mode, resolved afresh from the record's program folder and the local
// application-data folder of now; nothing when that fails.
std::optional<std::filesystem::path> real_data_root(const DataPaths& paths);

// The guard of the file commands in trial mode, called with the real root of now
// (real_data_root) before they touch `target`: outside trial mode everything is allowed; in
// trial mode an unknown real root refuses everything ("실제 자료 폴더를 알 수 없어 체험
// 모드에서는 파일을 쓰거나 가져올 수 없어요."), and a target in the whole real root (by its text
// or normalised) is refused with "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.".
Result<void> refuse_real_folder_in_trial(const DataPaths& paths,
                                        const std::optional<std::filesystem::path>& real_root,
                                        const std::filesystem::path& target);

// A copy of the record, for the parts that keep their own.
DataPaths clone_data_paths(const DataPaths& paths);

}  // namespace mireudam::storage
