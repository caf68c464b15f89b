// Starts the outside programs of the in-app setup without a window: the tools' own login
// commands, downloaded installers and npm. A program runs in the teacher's home folder with the
// teacher's own environment minus the three Claude credential variables, gets its own session and
// no terminal, and hands its output over as chunks; its end is reported exactly once.
// Thread rule: SetupLauncher is immutable after construction; a SetupChild belongs to one thread
// at a time, except kill(), which any thread may call.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "aisetup/internal/setup_failure.h"
#include "platform/os_error.h"
#include "providers/launch_policy.h"
#include "util/result.h"
#include "util/text_channel.h"

namespace mireudam::ai::setup {

// One program to start.
struct SetupCommand {
  std::filesystem::path program;              // absolute
  std::vector<std::string> args;              // passed as a vector, never through a shell
  std::map<std::string, std::string> env;     // set on top of the inherited environment
  bool pipe_stdin = false;                    // else stdin is /dev/null
  // True: ending the program ends its whole process group and session, and it ends with the
  // program. False: only the program itself is ended, and it may outlive the program (a login).
  bool use_job = false;
};

// Why a program did not start: a refusal (no OS error) or the OS error of the creation.
struct SetupStartError {
  std::string message;
  std::optional<platform::OsError> os;
};

// kScriptBlocked when the system refused to run the file (EACCES, EPERM: a noexec mount, a
// security policy), else kInstallFailed.
SetupFailure start_failure_kind(const SetupStartError& error);

// The end of a program: its exit code, none after a death by signal, or the failure to wait.
struct SetupExit {
  std::optional<int> exit_code;
  std::optional<platform::OsError> wait_error;
};

namespace detail {
struct SetupRun;
}

class SetupChild {
 public:
  explicit SetupChild(std::shared_ptr<detail::SetupRun> run, TextReceiver output,
                      std::optional<TextSender> input);
  SetupChild(SetupChild&&) noexcept = default;
  SetupChild& operator=(SetupChild&&) noexcept = default;
  // Dropping the handle leaves the program running; it is still reaped when it ends.
  ~SetupChild() = default;

  int pid() const;
  // The chunks of stdout and stderr in the order they were read; ends when both pipes ended.
  TextReceiver& output() { return output_; }
  // The program's stdin (only with pipe_stdin): each text is written unchanged. Dropping it with
  // close_input() closes the program's stdin.
  TextSender* input() { return input_ ? &*input_ : nullptr; }
  void close_input() { input_.reset(); }
  // Ends the program (see SetupCommand::use_job); only the first call counts, and a call after
  // the end changes nothing.
  void kill() const;
  // The exit report once it is there; nothing when `stop` fires or `deadline` passes first.
  std::optional<SetupExit> wait_exit(
      std::stop_token stop = {},
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;

 private:
  std::shared_ptr<detail::SetupRun> run_;
  TextReceiver output_;
  std::optional<TextSender> input_;
};

// Accepted, or the refusal: "절대 경로가 아닙니다: {path}" for a relative program, "이 프로그램은
// 실행하지 않습니다: {name}" for any file name (lower-cased) but node, codex, claude and claude.exe.
Result<void> check_setup_command(const SetupCommand& command);

class SetupLauncher {
 public:
  explicit SetupLauncher(const EnvironmentSource& environment) : environment_(environment) {}

  // Starts `command` after check_setup_command. Working folder: $HOME when it names an existing
  // folder, else the private temporary folder.
  Result<SetupChild, SetupStartError> spawn_setup_process(const SetupCommand& command) const;

  // The environment a setup program gets.
  ChildEnv setup_env(const SetupCommand& command) const;

 private:
  const EnvironmentSource& environment_;  // outlives the launcher
};

}  // namespace mireudam::ai::setup
