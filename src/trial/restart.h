// The restart that switches modes: the running program starts a detached copy of itself with the
// options of the wanted mode and "--after <its pid>", then asks the shell to end with exit code
// 0; the copy waits for it before it touches any folder. A process keeps its mode for life.
// Thread rule: ProcessControl is thread-safe (set once by the setup step, used by command tasks).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "base/launch_options.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::trial {

// The launch options of a restart (`after` is filled in by restart_app).
using RestartMode = base::LaunchOptions;

// What a restart needs of the running process: its executable and the shell's exit.
class ProcessControl {
 public:
  using ExecutableSource = std::function<Result<std::filesystem::path, platform::OsError>()>;
  using ExitRequest = std::function<void(int exit_code)>;

  // The shell's exit, handed over by the setup step once the event loop runs.
  void set_exit_request(ExitRequest request);
  // Asks the shell to end the program; false when no exit request was handed over.
  bool request_exit(int exit_code) const;
  // Where the running program is; by default /proc/self/exe. Tests name another.
  void set_executable_source(ExecutableSource source);
  Result<std::filesystem::path, platform::OsError> executable() const;

 private:
  mutable std::mutex mu_;
  ExitRequest exit_request_;
  ExecutableSource executable_;
};

// Starts the program again in `mode` with "--after" and this process's id (never with this
// process's own arguments), in the executable's folder, detached, with the inherited
// environment; logs "체험 모드 전환: 다시 시작" and asks for the exit with 0. Fails, with no exit
// asked for, with "프로그램 위치를 알 수 없습니다: {}" or "프로그램을 다시 시작하지 못했습니다: {}"
// (the system's text).
Result<void> restart_app(const ProcessControl& control, RestartMode mode);

}  // namespace mireudam::trial
