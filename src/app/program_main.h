// The program from its arguments to its exit code: the console wrapper of a connect window, or the
// start on the headless bridge shell (MRD_HEADLESS=1, browser tests), the desktop shell when the
// caller offers one and it starts, else the headless shell; the commands are those of every area
// with the chat bodies handed in.
// Thread rule: the process's main thread, once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "chat/chat_entry.h"
#include "shell/app_shell.h"

namespace mireudam::app {

// Runs the program on a shell until its event loop ends.
using ShellRun =
    std::function<int(shell::Shell&, const std::vector<std::string>&, StartupServices)>;
// The desktop start: the exit code once it ran, or none when no desktop is there to run on.
using DesktopStart = std::function<std::optional<int>(const std::vector<std::string>&,
                                                      StartupServices, const ShellRun&)>;

struct ProgramHooks {
  DesktopStart desktop;
  // However the program was asked to end, what follows its event loop (the program: a thread
  // that ends the process after 5 s, since the winding down may wait on a command that never
  // returns).
  std::function<void(int exit_code)> on_loop_end;
};

int program_main(int argc, char** argv, chat::ChatBodies bodies, const ProgramHooks& hooks);

}  // namespace mireudam::app
