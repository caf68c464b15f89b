// The program's entry: everything happens in run_app, on this thread, until the event loop ends.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/command_registry.h"
#include "app/dispatcher.h"
#include "app/headless_shell.h"
#include "app/startup.h"
#include "commands/all_commands.h"
#include "storage/backup.h"

namespace {

mireudam::app::InvokeHandler make_invoke_handler(mireudam::app::AppState* state) {
  mireudam::app::CommandRegistry registry;
  mireudam::commands::register_all_commands(registry);
  auto dispatcher = std::make_shared<mireudam::app::Dispatcher>(std::move(registry), state);
  return [dispatcher](mireudam::app::CommandCall call,
                      std::function<void(mireudam::app::CommandReply)> reply) {
    dispatcher->dispatch(std::move(call), std::move(reply));
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Until the desktop shell exists, every start is headless.
  mireudam::app::HeadlessShell shell;
  mireudam::app::StartupServices services;
  services.command_handler = &make_invoke_handler;
  services.setup.startup_backup = [](mireudam::app::AppState& state) {
    (void)mireudam::storage::startup_backup(state.store());
  };
  return mireudam::app::run_app(arguments, shell, services);
}
