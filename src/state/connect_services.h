// What the AI connection commands work with besides the AI runtime: the terminal that shows a
// connect window, the environment the tools are looked for in, the in-app setup flow of the
// command-line tools and the Windows build reading. The program takes the defaults; tests hand
// in stand-ins. Plain values, fixed once the state is built.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "aisetup/login_console.h"
#include "aisetup/setup_task.h"
#include "platform/windows_build.h"

namespace mireudam::state {

struct ConnectServices {
  ai::TerminalLauncher console_launcher;  // empty: the system's terminal
  std::chrono::milliseconds console_start_grace{10'000};
  const ai::EnvironmentSource* environment = nullptr;  // empty: this process's environment
  ai::CliSetupFlow cli_flow;                           // empty: run_cli_setup
  std::function<std::optional<platform::WindowsBuild>()> windows_build;  // empty: the platform's
};

}  // namespace mireudam::state
