/*
 * Works out where the program's files live, makes the folders and guards the real data in trial
 * mode. resolve_paths goes from the program folder to the data root, swaps in the trial root if
 * asked, builds the record, creates the folders and fills in the AI work folder last.
 * real_data_root and refuse_real_folder_in_trial serve later file commands; they work from a
 * freshly resolved real root, because a trial record holds only the trial one.
 */
#include "storage/data_paths.h"

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "platform/path_compare.h"
#include "platform/private_folder.h"
#include "storage/config_line.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kPathsTarget = "mireudam::paths";
constexpr const char* kOverlapSentence =
    "체험 폴더가 실제 자료 폴더와 겹쳐서 체험 모드를 열 수 없어요.";

// Does nothing when no folder is set, as when resolve_paths creates the folders before choosing
// one. Trouble is only logged, so the program runs on without the folder.
void make_ai_work_folder(const std::filesystem::path& folder) {
  if (folder.empty() || platform::path_exists(folder)) return;
  // The parents are made as ordinary folders; only the last one is created private.
  auto parents = platform::local_file_system().create_directories(folder.parent_path());
  if (!parents) {
    log::warn(kPathsTarget,
              fmt::format("AI 작업 폴더를 만들 수 없습니다: {}", parents.error().describe()));
    return;
  }
  if (auto made = platform::create_private_folder(folder); !made) {
    log::warn(kPathsTarget,
              fmt::format("AI 작업 폴더를 만들 수 없습니다: {}", made.error().describe()));
  }
}

}  // namespace

// The chooser is left empty, so a caller that wants an AI work folder has to set it before calling
// resolve_paths.
PathInputs current_path_inputs() {
  return PathInputs{platform::executable_path(), platform::local_app_data_folder(),
                    platform::program_data_folder(), nullptr};
}

Result<DataRoot> resolve_data_root(const std::filesystem::path& program_dir,
                                   const std::optional<std::filesystem::path>& local_app_data) {
  auto line = read_config_line(program_dir / "data_dir.txt");
  // An unreadable data_dir.txt is an error, not a reason to fall back: the default root would open
  // a different set of data.
  if (!line) return fail(std::move(line).error());
  if (*line) {
    const std::filesystem::path named(**line);
    // With the program in /opt/m, the line "store" gives /opt/m/store, while "/srv/store" is taken
    // as it stands. Both count as portable.
    return DataRoot{named.is_absolute() ? named : program_dir / named, true};
  }
  if (!local_app_data || local_app_data->empty()) {
    return fail("LOCALAPPDATA 폴더를 찾을 수 없습니다.");
  }
  return DataRoot{*local_app_data / "Mireudam", false};
}

Result<std::filesystem::path> trial_data_root(
    const std::filesystem::path& real_root,
    const std::optional<std::filesystem::path>& local_app_data) {
  std::filesystem::path holder;
  if (local_app_data && !local_app_data->empty()) {
    holder = *local_app_data;
  } else {
    // A trailing separator leaves an empty file name, so "/a/b/" is first reduced to "/a/b"; its
    // parent "/a" is then the holder. Without this step the holder would be the real root itself.
    const std::filesystem::path normal = real_root.lexically_normal();
    const std::filesystem::path named = normal.has_filename() ? normal : normal.parent_path();
    if (!named.has_filename()) return fail(kOverlapSentence);  // the root of the file system
    holder = named.parent_path();
    // A relative root of one part, such as "store", has no parent to hold the trial folder.
    if (holder.empty()) return fail(kOverlapSentence);
  }
  const std::filesystem::path base = holder / kTrialBaseFolderName;
  std::filesystem::path trial_root = base / kTrialRootFolderName;
  // The base is checked too, since a real root beside "app" inside Mireudam-Trial would not
  // overlap the trial root itself. The trial root needs its own check because it may be a link
  // leading elsewhere.
  if (platform::paths_overlap(base, real_root) || platform::paths_overlap(trial_root, real_root)) {
    return fail(kOverlapSentence);
  }
  return trial_root;
}

// Only joins paths and touches no disk; `ai_work_dir` and `ai_work_config` stay empty for
// resolve_paths to fill in.
DataPaths build_data_paths(const std::filesystem::path& root,
                           const std::filesystem::path& program_dir, bool portable, bool trial) {
  DataPaths paths;
  paths.root = root;
  paths.data_dir = root / "data";
  paths.backups_dir = root / "backups";
  paths.logs_dir = root / "logs";
  paths.ai_log_dir = paths.data_dir / "ai-log";
  paths.ai_pending_dir = paths.data_dir / "ai-pending";
  paths.program_dir = program_dir;
  paths.portable = portable;
  paths.trial = trial;
  return paths;
}

Result<void> create_data_folders(const DataPaths& paths) {
  std::vector<std::filesystem::path> folders;
  // The root and data/ need no entry of their own, as create_directories makes missing parents.
  // Folders made before a failure are left in place.
  for (const std::string_view name : kDataFolderNames) folders.push_back(paths.data_dir / name);
  folders.push_back(paths.backups_dir);
  folders.push_back(paths.logs_dir);
  for (const std::filesystem::path& folder : folders) {
    if (auto made = platform::local_file_system().create_directories(folder); !made) {
      return fail(fmt::format("자료 폴더를 만들 수 없습니다: {} ({})", folder.string(),
                              made.error().describe()));
    }
  }
  make_ai_work_folder(paths.ai_work_dir);
  return {};
}

Result<DataPaths> resolve_paths(bool trial, const PathInputs& inputs) {
  if (!inputs.executable) {
    return fail(
        fmt::format("프로그램 위치를 알 수 없습니다: {}", inputs.executable.error().describe()));
  }
  const std::filesystem::path program_dir = inputs.executable->parent_path();
  if (program_dir.empty()) return fail("프로그램 폴더를 알 수 없습니다.");
  // Trial mode needs the real root as well, to prove that the two do not overlap, so a failure
  // here stops both modes.
  auto chosen = resolve_data_root(program_dir, inputs.local_app_data);
  if (!chosen) return fail(std::move(chosen).error());
  DataRoot root = *std::move(chosen);
  if (trial) {
    auto trial_root = trial_data_root(root.root, inputs.local_app_data);
    if (!trial_root) return fail(std::move(trial_root).error());
    // A trial root is never portable, even when data_dir.txt named the real one.
    root = DataRoot{*std::move(trial_root), false};
  }
  DataPaths paths = build_data_paths(root.root, program_dir, root.portable, trial);
  if (auto made = create_data_folders(paths); !made) return fail(std::move(made).error());
  // Comes after the folders are made, so the root that is to hold the marker file exists when the
  // chooser runs. Without an absolute base folder there is no configuration and the chooser is not
  // called.
  if (inputs.program_data && inputs.program_data->is_absolute()) {
    paths.ai_work_config = AiWorkFolderConfig{*inputs.program_data, paths.root / "ai-sandbox.txt"};
  }
  if (paths.ai_work_config && inputs.choose_ai_work_folder) {
    auto folder = inputs.choose_ai_work_folder(paths.ai_work_config->base,
                                               paths.ai_work_config->marker);
    if (folder) {
      // create_data_folders has already run, so nothing in this function creates the chosen
      // folder.
      paths.ai_work_dir = *std::move(folder);
    } else {
      log::warn(kPathsTarget, fmt::format("AI 작업 폴더를 만들 수 없습니다: {}", folder.error()));
    }
  }
  return paths;
}

// Does not use `paths.root`, which in trial mode is the trial root. The reason for a failure is
// dropped; refuse_real_folder_in_trial takes the empty result as a ground to refuse.
std::optional<std::filesystem::path> real_data_root(const DataPaths& paths) {
  auto root = resolve_data_root(paths.program_dir, platform::local_app_data_folder());
  if (!root) return std::nullopt;
  return root->root;
}

Result<void> refuse_real_folder_in_trial(const DataPaths& paths,
                                        const std::optional<std::filesystem::path>& real_root,
                                        const std::filesystem::path& target) {
  if (!paths.trial) return {};
  // Without the real root there is nothing to compare the target with, so the guard refuses
  // instead of letting the command through.
  if (!real_root) {
    return fail("실제 자료 폴더를 알 수 없어 체험 모드에서는 파일을 쓰거나 가져올 수 없어요.");
  }
  if (platform::path_lies_in(target, *real_root)) {
    return fail("체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.");
  }
  return {};
}

DataPaths clone_data_paths(const DataPaths& paths) { return paths; }

}  // namespace mireudam::storage
