// open_path: shows the data, backup or log folder in the desktop's file manager, through the
// shell's opener as a file:// address. The folder is looked at and handed over on a thread of
// its own; the command waits for it at most the state's folder wait, after which it answers that
// the folder does not respond while the work goes on and its outcome is dropped.
#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "platform/desktop_files.h"
#include "platform/thread.h"
#include "state/app_state.h"
#include "storage/data_paths.h"
#include "storage/settings_enums.h"
#include "text/utf8.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

const std::filesystem::path& folder_of(const storage::DataPaths& paths, storage::FolderKind kind) {
  switch (kind) {
    case storage::FolderKind::kDataDir:
      return paths.data_dir;
    case storage::FolderKind::kBackupDir:
      return paths.backups_dir;
    case storage::FolderKind::kLogDir:
      break;
  }
  return paths.logs_dir;
}

// A missing folder is reported, never created.
Result<void> show_folder(platform::FileOpener& opener, const std::filesystem::path& folder,
                         const std::string& shown) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return fail(fmt::format("폴더를 찾을 수 없습니다: {}", shown));
  }
  if (auto opened = opener.open_file_url(platform::file_url(folder)); !opened) {
    return fail(fmt::format("폴더를 열 수 없습니다: {}", opened.error()));
  }
  return {};
}

CommandResult<> open_folder(const state::AppState& state, storage::FolderKind kind) {
  const std::filesystem::path folder = folder_of(state.paths(), kind);
  const std::string shown = text::to_utf8_lossy(folder.native());
  auto done = std::make_shared<std::promise<Result<void>>>();
  std::future<Result<void>> answer = done->get_future();
  auto work = [opener = &state.file_opener(), folder, shown, done] {
    try {
      done->set_value(show_folder(*opener, folder, shown));
    } catch (const std::exception& error) {
      done->set_value(fail(fmt::format("폴더를 열 수 없습니다: {}", error.what())));
    }
  };
  if (auto started = platform::start_detached_thread(std::move(work)); !started) {
    return fail(fmt::format("폴더를 열 수 없습니다: {}", started.error().describe()));
  }
  if (answer.wait_for(state.folder_open_wait()) != std::future_status::ready) {
    return fail(fmt::format("폴더가 응답하지 않습니다: {}", shown));
  }
  if (auto opened = answer.get(); !opened) return fail(std::move(opened).error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_open_commands(dispatch::CommandRegistry& registry) {
  // Long: it only waits for the file manager, which may hang.
  registry.add("open_path", Pool::kLong, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto target = call.required<storage::FolderKind>("target");
    if (!target) return fail(target.error());
    return open_folder(**state, *target);
  });
}

}  // namespace mireudam::commands
