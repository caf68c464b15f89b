// The terminal window a teacher installs or signs in through, and the small wrapper our own
// executable becomes inside it. A terminal's exit code is not the tool's, and several terminals
// return at once, so the window runs the wrapper: it holds a lock on its status file while the
// tool runs, writes "running" when it starts and "exit N" when the tool ends. Whoever waits
// follows that file, which a reused process id cannot fool.
// Thread rule: any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

struct TerminalCommand {
  std::filesystem::path program;
  std::vector<std::string> args;  // after argv[0]
};

// x-terminal-emulator -T <title> -e <argv…>, else the first of gnome-terminal --wait --,
// konsole --nofork -e, xfce4-terminal --disable-server -x, xterm -e found on `path_env`
// (":"-separated absolute folders, executable regular files only). Nothing when none is there.
std::optional<TerminalCommand> choose_terminal(std::string_view path_env, std::string_view title,
                                               const std::vector<std::string>& inner);

// A new, empty status file readable by its owner only; an existing one is an error.
Result<void, OsError> create_console_status_file(const std::filesystem::path& path);

// The wrapper's side: locks the status file, marks it running, runs `program` with `args` on our
// own standard streams, environment and working folder (no shell), writes the exit code and
// returns it. A tool ended by a signal counts as exit code 1.
Result<int, OsError> run_console_program(const std::filesystem::path& status_file,
                                         const std::filesystem::path& program,
                                         const std::vector<std::string>& args);

// The waiting side, once the terminal's own process has ended: waits (without limit) for a
// wrapper that has started, then for its end, and answers its exit code. A wrapper that has not
// started within `start_grace`, or that ended without writing a code, counts as 1.
int wait_console_status(const std::filesystem::path& status_file,
                        std::chrono::milliseconds start_grace);

}  // namespace mireudam::platform
