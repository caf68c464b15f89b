#include "app/program_main.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aisetup/login_console.h"
#include "app/startup.h"
#include "commands/all_commands.h"
#include "dispatch/command_call.h"
#include "dispatch/command_registry.h"
#include "dispatch/dispatcher.h"
#include "platform/child_process.h"
#include "platform/free_memory.h"
#include "platform/ocr_engine.h"
#include "platform/random.h"
#include "providers/ai_work_folder.h"
#include "shell/headless_bridge_shell.h"
#include "shell/headless_shell.h"
#include "state/app_state.h"
#include "storage/backup.h"
#include "trial/trial_start.h"
#include "update/update.h"
#include "update/updater.h"

namespace {

mireudam::shell::InvokeHandler make_invoke_handler(
    mireudam::state::AppState* state, const std::shared_ptr<mireudam::update::Updater>& updater,
    mireudam::chat::ChatBodies bodies) {
  mireudam::dispatch::CommandRegistry registry;
  // Chat commands whose body the program does not give yet are not registered.
  mireudam::commands::CommandServices services;
  services.chat_bodies = std::move(bodies);
  services.updater = updater.get();
  mireudam::commands::register_all_commands(registry, services);
  auto dispatcher = std::make_shared<mireudam::dispatch::Dispatcher>(std::move(registry), state);
  return [dispatcher, updater](mireudam::dispatch::CommandCall call,
                               std::function<void(mireudam::dispatch::CommandReply)> reply) {
    dispatcher->dispatch(std::move(call), std::move(reply));
  };
}

// Runs the program on `shell` with the one updater of the process: its state registered with
// the shell, the updater itself handed to the update commands and given the opened store, its
// loop started by the setup step.
int run_on(mireudam::shell::Shell& shell, const std::vector<std::string>& arguments,
           mireudam::app::StartupServices services, const mireudam::chat::ChatBodies& bodies) {
  mireudam::update::UpdaterServices update_services;
  update_services.events = &shell.event_sink();
  auto updater = std::make_shared<mireudam::update::Updater>(
      mireudam::update::builtin_updater_configuration(), std::move(update_services));
  services.update_state = updater->shared_state();
  services.command_handler = [updater, bodies](mireudam::state::AppState* state) {
    updater->attach_store(state != nullptr ? &state->store() : nullptr);
    return make_invoke_handler(state, updater, bodies);
  };
  services.setup.auto_update_loop = [updater](mireudam::shell::AppHandle& app,
                                              std::stop_token stop) {
    updater->set_exit_request([&app](int exit_code) { app.request_exit(exit_code); });
    updater->run_loop(stop);
    updater->set_exit_request({});
  };
  return mireudam::app::run_app(arguments, shell, std::move(services));
}


}  // namespace

namespace mireudam::app {

int program_main(int argc, char** argv, chat::ChatBodies bodies, const ProgramHooks& hooks) {
  // Read by the OCR library once, when it is loaded: set before any thread exists.
  mireudam::platform::limit_ocr_library_threads();
  // Also before any thread: no arena keeps the large pictures that page readings free.
  mireudam::platform::map_large_blocks_directly();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Inside a connect window: run the tool and report its end, nothing of the program itself.
  if (!arguments.empty() && arguments.front() == mireudam::ai::kConsoleRunFlag) {
    return mireudam::ai::run_console_wrapper(arguments);
  }
  // A tool that closes its input early must not end the program.
  mireudam::platform::ignore_broken_pipes();
  mireudam::app::StartupServices services;
  services.prepare_trial_folder = [](const mireudam::storage::DataPaths& paths,
                                     const std::filesystem::path& real_root, bool reset) {
    return mireudam::trial::prepare_trial_folder(paths, real_root, reset);
  };
  services.choose_ai_work_folder = [](const std::filesystem::path& base,
                                      const std::filesystem::path& marker) {
    static mireudam::platform::SystemRandom random;
    return mireudam::ai::choose_ai_work_folder({base, marker}, random);
  };
  services.setup.startup_backup = [](mireudam::state::AppState& state) {
    (void)mireudam::storage::startup_backup(state.store());
  };
  // However the program was asked to end (the page, the tray, a signal, a restart), the winding
  // down that follows may wait on a command that never returns: the process ends after 5 s.
  services.on_loop_end = hooks.on_loop_end;
  if (mireudam::shell::headless_bridge_requested()) {
    mireudam::shell::HeadlessBridgeShell shell;
    return run_on(shell, arguments, std::move(services), bodies);
  }
  const ShellRun on_shell = [&bodies](shell::Shell& shell, const std::vector<std::string>& args,
                                      StartupServices started) {
    return run_on(shell, args, std::move(started), bodies);
  };
  if (hooks.desktop) {
    if (std::optional<int> exit_code = hooks.desktop(arguments, services, on_shell)) {
      return *exit_code;
    }
  }
  mireudam::shell::HeadlessShell shell;
  return run_on(shell, arguments, std::move(services), bodies);
}

}  // namespace mireudam::app
