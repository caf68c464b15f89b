/*
 * Takes one of two paths, chosen by whether the outcome holds an error sentence. The failure path
 * logs it, tries to leave a report file, hides the main window and shows a message whose callback
 * requests exit code 1. The other path takes the application state from the shell and starts the
 * optional services in order: backup, desktop parts, update loop. Several callbacks keep the app
 * handle by reference, so the handle must outlive them.
 */
#include "app/setup_step.h"

#include <fmt/format.h>

#include <utility>

#include "state/app_state.h"
#include "trial/restart.h"
#include "base/log.h"
#include "base/version.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "util/clock.h"
#include "util/timestamp.h"

namespace mireudam::app {
namespace {

constexpr std::string_view kTarget = "mireudam";
constexpr std::string_view kMainWindow = "main";

// Writes the report whole, replacing an earlier one; true when it was written.
bool write_report(platform::FileSystem& files, const std::filesystem::path& path,
                  std::string_view content) {
  (void)files.create_directories(path.parent_path());
  // A folder that could not be made shows up here as a failed open, which is why its own result is
  // dropped.
  auto file = files.create_for_writing(path);
  if (!file) return false;
  const bool written = static_cast<bool>((*file)->write_all(content));
  // Closed even after a failed write; both results count, because the message may name the file
  // only when its content is complete.
  const bool closed = static_cast<bool>((*file)->close());
  return written && closed;
}

void report_failure(const std::string& sentence, const StartupOutcome& outcome, shell::AppHandle& app,
                    platform::FileSystem& files, const util::Clock& clock) {
  log::error(kTarget, fmt::format("시작 실패: {}", sentence));
  // The resolved log folder comes first. Without it the trial flag picks a fallback, and if that
  // is unknown too, no file is written.
  const std::optional<std::filesystem::path> report =
      outcome.logs_dir ? std::optional(*outcome.logs_dir / "startup-error.txt")
                       : startup_error_file(outcome.trial);
  bool written = false;
  if (report) {
    written =
        write_report(files, *report, startup_error_report(util::now_timestamp(clock), sentence));
  }
  if (app.has_window(kMainWindow)) (void)app.hide_window(kMainWindow);
  std::string text = fmt::format("미르담을 시작할 수 없습니다.\n\n{}", sentence);
  // Reading the path here relies on `written`, which can be true only when `report` holds a value.
  if (written) text += fmt::format("\n\n기록 파일: {}", report->string());
  app.show_message(shell::MessageWindow{"미르담", shell::MessageKind::kError, std::move(text)},
                   [&app] { app.request_exit(1); });
}

void finish_start(shell::AppHandle& app, const SetupServices& services) {
  state::AppState* state = app.app_state();
  // Without a managed state the title, backup, desktop parts and update loop are all left out.
  if (state == nullptr) return;
  // The mode-switch restart ends the program through the running loop, in every shell.
  state->process().set_exit_request([&app](int exit_code) { app.request_exit(exit_code); });
  if (state->paths().trial && app.has_window(kMainWindow)) {
    (void)app.set_window_title(kMainWindow, "미르담 · 체험");
  }
  if (services.startup_backup) {
    // The task owns a copy of the function but has a bare pointer to the state, so the state must
    // outlive it.
    app.spawn_blocking([backup = services.startup_backup, state] { backup(*state); });
  }
  if (services.setup_desktop) {
    // A failure here is logged and the start goes on to the update loop.
    if (auto desktop = services.setup_desktop(app); !desktop) {
      log::error(kTarget,
                 fmt::format("트레이·3초 메모를 준비하지 못했습니다: {}", desktop.error()));
    }
  }
  if (services.auto_update_loop) {
    app.spawn_async([loop = services.auto_update_loop, &app](std::stop_token stop) {
      loop(app, std::move(stop));
    });
  }
}

}  // namespace

std::string startup_error_report(std::string_view timestamp, std::string_view sentence) {
  return fmt::format("{}  {} {} 시작 실패\r\n\r\n{}\r\n", timestamp, kProductName, kVersion,
                     sentence);
}

std::optional<std::filesystem::path> startup_error_file(bool trial) {
  if (trial) {
    auto temp = platform::system_temp_folder();
    if (!temp) return std::nullopt;
    return *temp / "Mireudam-Trial" / "startup-error.txt";
  }
  auto local = platform::local_app_data_folder();
  // An empty folder would turn the result into a path relative to the current directory, so it
  // counts as unknown.
  if (!local || local->empty()) return std::nullopt;
  return *local / "Mireudam" / "startup-error.txt";
}

void setup_app(const StartupOutcome& outcome, shell::AppHandle& app, const SetupServices& services,
               platform::FileSystem& files, const util::Clock& clock) {
  if (outcome.startup_error) {
    report_failure(*outcome.startup_error, outcome, app, files, clock);
  } else {
    finish_start(app, services);
  }
}

void setup_app(const StartupOutcome& outcome, shell::AppHandle& app, const SetupServices& services) {
  setup_app(outcome, app, services, platform::local_file_system(), util::system_clock());
}

}  // namespace mireudam::app
