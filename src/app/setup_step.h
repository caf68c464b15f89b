// The setup step: run once by the shell on the main thread, after the windows exist. A start
// that held an error reports it (a log line, startup-error.txt, the main window hidden and a
// message window that ends the program with exit code 1 when closed); a good start finishes
// bringing the application up (trial title, start-up backup, tray, update loop).
// One thread: the main thread, inside the event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "shell/app_shell.h"
#include "util/result.h"

namespace mireudam::platform {
class FileSystem;
}
namespace mireudam::util {
class Clock;
}

namespace mireudam::app {

// What run_app hands to the setup step.
struct StartupOutcome {
  std::optional<std::string> startup_error;       // the held sentence; none: start-up succeeded
  std::optional<std::filesystem::path> logs_dir;  // none when the folders were not resolved
  bool trial = false;
};

// The parts of a good start that other parts of the program provide; an empty one is skipped.
struct SetupServices {
  std::function<void(state::AppState&)> startup_backup;          // on the blocking pool, not awaited
  std::function<Result<void>(shell::AppHandle&)> setup_desktop;  // tray, memo window and shortcut
  std::function<void(shell::AppHandle&, std::stop_token)> auto_update_loop;  // on the run time
};

// Never fails: every action of the failure path ignores its own failure, so the message is
// always shown. The report is written through `files` and stamped by `clock`.
void setup_app(const StartupOutcome& outcome, shell::AppHandle& app, const SetupServices& services,
               platform::FileSystem& files, const util::Clock& clock);
void setup_app(const StartupOutcome& outcome, shell::AppHandle& app, const SetupServices& services);

// Where the report goes when no data root was resolved: in trial mode Mireudam-Trial in the
// private temporary folder, otherwise Mireudam in the local application-data folder; none when
// that folder is unknown.
std::optional<std::filesystem::path> startup_error_file(bool trial);

// The report's content: "{time}  미르담 {version} 시작 실패\r\n\r\n{sentence}\r\n".
std::string startup_error_report(std::string_view timestamp, std::string_view sentence);

}  // namespace mireudam::app
