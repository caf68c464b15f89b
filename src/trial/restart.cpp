/*
 * Starts a second process and asks the first to end. ProcessControl keeps two replaceable
 * callbacks under one mutex; restart_app uses one to find the program and the other to leave it.
 */
#include "trial/restart.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/environment.h"
#include "platform/program_start.h"
#include "platform/system_info.h"

namespace mireudam::trial {
namespace {

constexpr std::string_view kTarget = "mireudam::trial";

}  // namespace

void ProcessControl::set_exit_request(ExitRequest request) {
  std::lock_guard<std::mutex> lock(mu_);
  exit_request_ = std::move(request);
}

bool ProcessControl::request_exit(int exit_code) const {
  ExitRequest request;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied under the lock and called after its release: a callback that uses this object again
    // would otherwise lock a non-recursive mutex twice.
    request = exit_request_;
  }
  if (!request) return false;
  request(exit_code);
  return true;
}

void ProcessControl::set_executable_source(ExecutableSource source) {
  std::lock_guard<std::mutex> lock(mu_);
  executable_ = std::move(source);
}

Result<std::filesystem::path, platform::OsError> ProcessControl::executable() const {
  ExecutableSource source;
  {
    std::lock_guard<std::mutex> lock(mu_);
    source = executable_;
  }
  return source ? source() : platform::executable_path();
}

Result<void> restart_app(const ProcessControl& control, RestartMode mode) {
  auto executable = control.executable();
  if (!executable) {
    return fail(fmt::format("프로그램 위치를 알 수 없습니다: {}", executable.error().describe()));
  }
  // Replaces whatever the caller put in `after`; `mode` is a copy, so the caller's value stays.
  mode.after = static_cast<std::uint32_t>(platform::process_id());
  const std::vector<std::string> arguments = base::restart_arguments(mode);
  // The new process is started before the exit is requested, so a failed start leaves this one
  // running.
  if (auto started =
          platform::start_detached_program(*executable, arguments, executable->parent_path());
      !started) {
    return fail(fmt::format("프로그램을 다시 시작하지 못했습니다: {}", started.error().describe()));
  }
  log::info(kTarget, "체험 모드 전환: 다시 시작",
            {{"trial", mode.trial}, {"reset", mode.trial_reset}});
  // Without an exit request the call still succeeds, since the new process has already been
  // started.
  if (!control.request_exit(0)) log::warn(kTarget, "끝내기를 요청할 곳이 없어 그대로 실행합니다");
  return {};
}

}  // namespace mireudam::trial
