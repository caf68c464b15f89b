#include "aisetup/internal/installer_run.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "aisetup/internal/release_sources.h"
#include "aisetup/internal/setup_output.h"
#include "platform/file_access.h"
#include "providers/cli_text.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {
namespace {

using Clock = std::chrono::steady_clock;
// After the exit, chunks still on their way are awaited this long (a descendant that left the
// session may hold the pipes open).
constexpr auto kLateOutputWait = std::chrono::seconds(3);

// Collects the program's output on a thread of its own while the caller waits for the end.
class OutputCollector {
 public:
  explicit OutputCollector(TextReceiver& output)
      : output_(output), thread_([this] { collect(); }) {}
  ~OutputCollector() { stop(); }

  // Waits until the stream has ended, at most `wait`, then stops reading; the collected text.
  std::string finish(std::chrono::nanoseconds wait) {
    {
      std::unique_lock lock(mu_);
      ended_.wait_for(lock, wait, [this] { return done_; });
    }
    stop();
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  void collect() {
    while (auto chunk = output_.receive()) {
      std::lock_guard lock(mu_);
      if (text_.size() < kInstallerOutputLimit) text_ += *chunk;
    }
    std::lock_guard lock(mu_);
    done_ = true;
    ended_.notify_all();
  }
  void stop() {
    if (!thread_.joinable()) return;
    output_.stop();
    thread_.join();
  }

  TextReceiver& output_;
  std::mutex mu_;
  std::condition_variable ended_;
  std::string text_;   // guarded by mu_
  bool done_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace

Result<std::string, InstallError> run_installer_program(const SetupLauncher& launcher,
                                                        SetupCommand command,
                                                        std::chrono::milliseconds limit,
                                                        std::stop_token stop) {
  command.pipe_stdin = false;
  command.use_job = true;
  auto child = launcher.spawn_setup_process(command);
  if (!child) return fail(install_failed(child.error().message));
  const Clock::time_point deadline = Clock::now() + limit;
  OutputCollector collector(child->output());
  auto report = child->wait_exit(stop, deadline);
  if (!report) {
    // Cancelled or out of time: end the program's tree and wait for its exit report.
    child->kill();
    (void)child->wait_exit();
    (void)collector.finish(std::chrono::seconds(0));
    return fail(install_failed(stop.stop_requested() ? "취소했습니다" : "설치가 끝나지 않았습니다"));
  }
  std::string output = collector.finish(kLateOutputWait);
  if (report->exit_code == 0) return output;
  return fail(InstallError{clip_cli_text(output, 400),
                           classify_install_output(output).value_or(SetupFailure::kInstallFailed)});
}

bool installed_version_matches(const SetupLauncher& launcher,
                               const std::filesystem::path& program, std::string_view expected,
                               std::stop_token stop, std::chrono::milliseconds limit) {
  if (!platform::is_regular_file(program)) return false;
  SetupCommand command;
  command.program = program;
  command.args = {"--version"};
  auto output = run_installer_program(launcher, std::move(command), limit, std::move(stop));
  if (!output) return false;
  std::string_view rest = *output;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty()) continue;
    if (version_at_line_end(line) == expected) return true;
  }
  return false;
}

}  // namespace mireudam::ai::setup
