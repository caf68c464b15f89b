/*
 * Brings the program up on a given shell and returns the process's exit code. Requests that only
 * print are answered first; otherwise folders, log, shell services, data root and handlers are set
 * up in that order. A failure of the folders or the data root is stored in the outcome, which the
 * setup step receives once the shell runs. Failures in building the configuration or running the
 * shell have no window to appear in, so they go to stderr and give 101.
 */
#include "app/startup.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "app/open_state.h"
#include "base/launch_options.h"
#include "base/log.h"
#include "base/log_file.h"
#include "base/version.h"
#include "platform/thread.h"
#include "providers/program_services.h"
#include "storage/data_lock.h"
#include "update/update_state.h"

namespace mireudam::app {
namespace {

using base::LaunchOptions;
using base::LaunchRequest;

constexpr std::string_view kTarget = "mireudam";

// The single-instance and shortcut callbacks own copies of their functions and test them when
// called, so an empty one makes the event do nothing.
void register_services(shell::Shell& shell, const StartupServices& services) {
  shell::ShellService single_instance{shell::ShellServiceKind::kSingleInstance, {}, {}};
  single_instance.on_second_start = [show = services.show_main](shell::AppHandle& app) {
    if (show) show(app);
  };
  shell.register_service(std::move(single_instance));
  shell.register_service(shell::ShellService{shell::ShellServiceKind::kOpener, {}, {}});
  shell.register_service(shell::ShellService{shell::ShellServiceKind::kDialogs, {}, {}});
  shell.register_service(shell::ShellService{shell::ShellServiceKind::kUpdater, {}, {}});
  shell::ShellService shortcuts{shell::ShellServiceKind::kGlobalShortcuts, {}, {}};
  shortcuts.on_shortcut_pressed = [open = services.open_memo](shell::AppHandle& app) {
    if (open) open(app);
  };
  shell.register_service(std::move(shortcuts));
}

// Lock, trial preparation and application state: the first error ends the chain.
Result<std::shared_ptr<state::AppState>> open_data_root(const storage::DataPaths& paths,
                                                 const LaunchOptions& options, shell::Shell& shell,
                                                 const StartupServices& services) {
  // Taken before the trial folder is prepared and the state opened, so that neither touches the
  // data without the lock.
  auto lock = storage::lock_data_folder(paths);
  if (!lock) return fail(std::move(lock).error());
  // Held until the process ends; the system releases it then.
  std::move(*lock).keep_until_exit();
  if (paths.trial) {
    const std::optional<std::filesystem::path> real_root = storage::real_data_root(paths);
    // Trial mode needs the real root even when no preparation step is given; an unknown one ends
    // the chain here.
    if (!real_root) return fail("실제 자료 폴더를 알 수 없습니다.");
    if (services.prepare_trial_folder) {
      auto prepared = services.prepare_trial_folder(paths, *real_root, options.trial_reset);
      if (!prepared) return fail(std::move(prepared).error());
    }
  }
  // A supplied opener replaces everything below: it gets the paths and the event sink, but none of
  // the shell's desktop, file, clipboard or browser parts.
  if (services.open_app_state) {
    return services.open_app_state(storage::clone_data_paths(paths), shell.event_sink());
  }
  AppStateServices state_services;
  state_services.memo_shortcut = &shell.memo_shortcut();
  state_services.desktop = &shell.desktop();
  state_services.file_opener = shell.file_opener();
  state_services.file_picker = shell.file_picker();
  // The AI runtime copies these when the state is built.
  ai::AiRuntimeServices ai_services = ai::program_ai_runtime_services();
  ai_services.clipboard = shell.clipboard();
  ai_services.url_opener = shell.browser_opener();
  // This is the address of a local, valid only until the function returns, so it serves the call
  // below and must not be kept.
  state_services.ai_runtime = &ai_services;
  auto opened = open_app_state(storage::clone_data_paths(paths), shell.event_sink(), state_services);
  if (!opened) return fail(std::move(opened).error());
  return std::shared_ptr<state::AppState>(*std::move(opened));
}

void write_fatal_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

shell::ShellConfiguration builtin_configuration() {
  return shell::ShellConfiguration{
      kProductName, kVersion, kApplicationId, {shell::WindowConfiguration{"main", kProductName}}};
}

int run_app(std::span<const std::string> arguments, shell::Shell& shell, const StartupServices& services) {
  // Answered before any folder, lock or log is touched, so help and version also work while
  // another copy is running.
  switch (base::launch_request(arguments)) {
    case LaunchRequest::kHelp:
      std::fputs(base::launch_help_text().c_str(), stdout);
      std::fflush(stdout);
      return 0;
    case LaunchRequest::kVersion:
      std::fputs(fmt::format("{} {}\n", kProductName, kVersion).c_str(), stdout);
      std::fflush(stdout);
      return 0;
    case LaunchRequest::kRun:
      break;
  }
  // Unknown options are reported and then ignored; the start continues.
  for (const std::string& unknown : base::unknown_options(arguments)) {
    write_fatal_line(
        fmt::format("알 수 없는 옵션입니다: {} (쓸 수 있는 옵션: mireudam --help)", unknown));
  }
  const LaunchOptions options = base::parse_launch_options(arguments);
  // The earlier process keeps its data lock until it ends, so waiting must come before this
  // process tries to take the same lock.
  if (options.after) base::wait_for_process(*options.after);

  storage::PathInputs inputs = services.path_inputs ? services.path_inputs() : storage::current_path_inputs();
  // Set after the inputs are obtained, so it replaces whatever chooser they carried, even with an
  // empty one.
  inputs.choose_ai_work_folder = services.choose_ai_work_folder;
  auto paths = storage::resolve_paths(options.trial, inputs);
  StartupOutcome outcome{std::nullopt, std::nullopt, options.trial};
  if (paths) {
    outcome.logs_dir = paths->logs_dir;
    base::init_logging(paths->logs_dir);
  } else {
    // From here `paths` is empty, which also skips the data root below. The error is therefore set
    // at most once and the first cause is the one reported.
    outcome.startup_error = paths.error();
  }
  log::info(kTarget, "미르담 시작", {{"version", kVersion}, {"trial", options.trial}});

  register_services(shell, services);

  std::shared_ptr<state::AppState> state;
  if (paths) {
    auto opened = open_data_root(*paths, options, shell, services);
    if (opened) {
      state = *std::move(opened);
    } else {
      outcome.startup_error = std::move(opened).error();
    }
  }
  // After a failed start no state is registered, and the command handler below is built with a
  // null pointer.
  if (state) shell.manage_app_state(state);
  shell.manage_update_state(services.update_state ? services.update_state
                                                 : std::make_shared<update::UpdateState>());

  // The step captures a copy of `outcome`, so it must be registered after the last assignment to
  // it; an error stored later would not be reported.
  shell.set_setup_step(
      [outcome, setup = services.setup](shell::AppHandle& app) { setup_app(outcome, app, setup); });
  shell.set_window_event_handler(services.on_window_event ? services.on_window_event
                                                          : [](shell::AppHandle&, const shell::WindowEvent&) {});
  // The handler gets a bare pointer; the local `state` keeps the object alive until this function
  // returns, after the loop has ended.
  shell.set_command_handler(services.command_handler ? services.command_handler(state.get())
                                                     : shell::InvokeHandler{});

  std::optional<Result<shell::ShellConfiguration>> configuration;
  // The lambda fills a local by reference, and the code below reads it at once, so the thread must
  // have finished when this call returns.
  auto built = platform::run_on_thread_with_stack(kConfigurationStackBytes, [&] {
    configuration = services.generate_context ? services.generate_context()
                                              : Result<shell::ShellConfiguration>(builtin_configuration());
  });
  if (!built) {
    write_fatal_line(fmt::format("미르담 설정을 만들 스레드를 시작하지 못했습니다: {}",
                                 built.error().describe()));
    return 101;
  }
  // One star reaches the result inside the optional, two reach the configuration. The optional is
  // filled by now, because the thread ran.
  if (!*configuration) {
    write_fatal_line(fmt::format("미르담 설정을 만들지 못했습니다: {}", configuration->error()));
    return 101;
  }
  // Replaces a callback set by the generator only when one is given here.
  if (services.on_loop_end) (*configuration)->on_loop_end = services.on_loop_end;
  auto ran = shell.run(**configuration);
  if (!ran) {
    write_fatal_line(fmt::format("미르담을 실행하지 못했습니다: {}", ran.error()));
    return 101;
  }
  // The loop's own exit code: the 1 requested by the failure message comes back here, while 101
  // stands for a loop that could not run.
  return *ran;
}

}  // namespace mireudam::app
