/*
 * Starts one permitted setup program and turns its pipes and its end into text channels and a
 * single exit report. spawn_setup_process checks the command, launches the child and hands a
 * shared SetupRun to detached threads: two readers, a writer when stdin is piped, and a waiter.
 * SetupChild is the caller's handle: kill signals the waiter, and wait_exit returns the report the
 * waiter delivers. No thread is joined, so whatever a thread uses must be kept alive by its own
 * shared pointers.
 */
#include "aisetup/internal/setup_launcher.h"

#include <fmt/format.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/pipe_read.h"
#include "platform/thread.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {

namespace detail {

// What the threads of one run share. The waiter owns the child until it has reaped it.
struct SetupRun {
  // Copied out before the threads start, so SetupChild::pid never touches the child that the
  // waiter is using.
  int pid = -1;
  // Decides what a kill ends: the whole tree when true, only the leader when false.
  bool use_job = false;
  platform::Child child;  // used by the waiter thread only
  platform::WakeEvent kill;
  std::shared_ptr<TextReceiver> input;  // the writer's side, stopped when the program ends

  std::mutex mu;
  std::condition_variable_any exited;
  std::optional<SetupExit> report;  // guarded by mu; set once
};

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadSize = 4096;
// Bounds the second wait after a plain kill, so a leader that does not exit cannot hold back the
// report.
constexpr auto kPlainKillWait = std::chrono::seconds(5);
// Removed from the inherited environment in any letter case.
constexpr std::array<std::string_view, 3> kCredentialNames = {
    "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"};
// Entries must be lower case: check_setup_command lowers the program's name before comparing, not
// the entry.
constexpr std::array<std::string_view, 4> kAllowedNames = {"node", "codex", "claude",
                                                           "claude.exe"};

// Changes A to Z only, whatever the locale; other bytes pass through as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_credential_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (std::string_view credential : kCredentialNames) {
    if (lower == ascii_lower(credential)) return true;
  }
  return false;
}

// Reads one pipe into the shared output stream, one chunk per read, each decoded on its own.
void read_chunks(platform::OwnedFd& fd, TextSender& output) {
  char buffer[kReadSize];
  for (;;) {
    const std::size_t got = platform::read_pipe_chunk(fd.get(), buffer);
    if (got == 0) return;
    const std::string_view bytes(buffer, got);
    if (!output.send(text::to_utf8_lossy(bytes))) return;  // nobody listens any more
  }
}

// The report is stored under the lock before the notify, so a thread in wait_exit cannot miss it
// between testing and sleeping. Stopping the input afterwards lets the writer thread leave its
// receive loop.
void deliver(detail::SetupRun& run, SetupExit report) {
  {
    std::lock_guard lock(run.mu);
    run.report = std::move(report);
  }
  run.exited.notify_all();
  if (run.input) run.input->stop();
}

// Waits for the end or the kill, whichever comes first, reports once and reaps.
void wait_or_kill(detail::SetupRun& run) {
  platform::OsError error;
  // Has no deadline: it returns on the exit, on the kill signal or on a wait error.
  const platform::ChildWait outcome = run.child.wait(std::nullopt, run.kill.fd(), &error);
  SetupExit report;
  if (outcome == platform::ChildWait::kExited) {
    report.exit_code = run.child.exit_code();
  } else if (outcome == platform::ChildWait::kCancelled && run.use_job) {
    // The report stays as default-constructed here, with neither an exit code nor an error set.
    run.child.end_tree();
  } else if (outcome == platform::ChildWait::kCancelled) {
    // Only the leader is killed. Its exit code is reported if it ends within kPlainKillWait;
    // otherwise the report stays without one.
    run.child.kill_leader();
    platform::OsError late;
    // The kill event has already fired, so -1 is passed in its place; watching it again could end
    // this wait before the exit is seen.
    if (run.child.wait(Clock::now() + kPlainKillWait, -1, &late) ==
        platform::ChildWait::kExited) {
      report.exit_code = run.child.exit_code();
    }
  } else {
    report.wait_error = error;
  }
  deliver(run, std::move(report));
  // Releases the process: a kill-on-close program's leftovers in its group and session go with
  // it, a plain program's children stay.
  run.child.end_tree();
}

SetupStartError os_start_error(const platform::OsError& os) {
  return SetupStartError{os.describe(), os};
}

// Picks the working folder: HOME when it names an existing directory, otherwise the system's
// temporary folder. If that fails too, the error is left in temp and the returned path is empty,
// so the caller must check temp before using the path.
std::filesystem::path home_or_temp(const EnvironmentSource& environment,
                                   Result<std::filesystem::path, platform::OsError>& temp) {
  if (auto home = environment.get("HOME"); home && !home->empty()) {
    // Taking an error code keeps is_directory from throwing; a failed check counts as not a
    // directory.
    std::error_code ignored;
    if (std::filesystem::is_directory(*home, ignored)) return *home;
  }
  temp = platform::system_temp_folder();
  return temp ? *temp : std::filesystem::path();
}

}  // namespace

SetupFailure start_failure_kind(const SetupStartError& error) {
  // EACCES and EPERM mean the system refused to run the program. ENOENT, or an error without an OS
  // part such as a refused command, gives kInstallFailed.
  if (error.os && (error.os->code == EACCES || error.os->code == EPERM)) {
    return SetupFailure::kScriptBlocked;
  }
  return SetupFailure::kInstallFailed;
}

SetupChild::SetupChild(std::shared_ptr<detail::SetupRun> run, TextReceiver output,
                       std::optional<TextSender> input)
    : run_(std::move(run)), output_(std::move(output)), input_(std::move(input)) {}

int SetupChild::pid() const { return run_->pid; }

// Only signals the waiter thread and returns at once; the program may still be running until
// wait_exit gives a report.
void SetupChild::kill() const { run_->kill.signal(); }

// Returns nothing when the stop or the deadline comes before the report. The report is copied, not
// taken, so later calls get the same one.
std::optional<SetupExit> SetupChild::wait_exit(std::stop_token stop,
                                               std::optional<Clock::time_point> deadline) const {
  std::unique_lock lock(run_->mu);
  const auto ready = [&] { return run_->report.has_value(); };
  if (deadline) {
    run_->exited.wait_until(lock, stop, *deadline, ready);
  } else {
    run_->exited.wait(lock, stop, ready);
  }
  return run_->report;
}

Result<void> check_setup_command(const SetupCommand& command) {
  const std::string written = command.program.string();
  // A relative name could be resolved through the search path or the working folder, leaving open
  // which program runs.
  if (!command.program.is_absolute()) {
    return fail(fmt::format("절대 경로가 아닙니다: {}", written));
  }
  // Only the last path component counts: "/opt/bin/Claude" passes as "claude", while
  // "/opt/bin/node.exe" is refused because just "claude.exe" is listed with its extension.
  const std::string name = ascii_lower(command.program.filename().string());
  for (std::string_view allowed : kAllowedNames) {
    if (name == allowed) return {};
  }
  return fail(fmt::format("이 프로그램은 실행하지 않습니다: {}", name));
}

ChildEnv SetupLauncher::setup_env(const SetupCommand& command) const {
  ChildEnv env = environment_.all();
  // Credentials are erased from the inherited set first, then the command's own variables are laid
  // over it. Denied names among those are skipped without an error.
  std::erase_if(env, [](const auto& entry) { return is_credential_name(entry.first); });
  for (const auto& [name, value] : command.env) {
    if (is_denied_env_name(name)) continue;
    upsert_env(env, name, value);  // exact names: "path" is not "PATH" here
  }
  return env;
}

Result<SetupChild, SetupStartError> SetupLauncher::spawn_setup_process(
    const SetupCommand& command) const {
  if (auto checked = check_setup_command(command); !checked) {
    return fail(SetupStartError{checked.error(), std::nullopt});
  }
  Result<std::filesystem::path, platform::OsError> temp = std::filesystem::path();
  platform::ChildLaunch launch;
  launch.work_dir = home_or_temp(environment_, temp);
  if (!temp) return fail(os_start_error(temp.error()));
  launch.program = command.program;
  launch.args = command.args;
  launch.env = setup_env(command);
  launch.stdin_pipe = command.pipe_stdin;
  launch.output_pipes = true;
  launch.kind = command.use_job ? platform::ChildKind::kKillOnClose : platform::ChildKind::kPlain;
  auto child = platform::start_child(std::move(launch));
  if (!child) return fail(os_start_error(child.error().os));

  auto run = std::make_shared<detail::SetupRun>();
  run->pid = child->pid();
  run->use_job = command.use_job;
  // The pipes leave the child before it moves into the run, so the reader and writer threads own
  // their descriptors and never touch the child.
  auto out_fd = std::make_shared<platform::OwnedFd>(std::move(child->stdout_pipe()));
  auto err_fd = std::make_shared<platform::OwnedFd>(std::move(child->stderr_pipe()));
  auto in_fd = std::make_shared<platform::OwnedFd>(std::move(child->stdin_pipe()));
  run->child = std::move(*child);

  auto [output_sender, output_receiver] = text_channel();
  // Both readers send; the stream closes when the last of them has ended.
  auto shared_output = std::make_shared<TextSender>(std::move(output_sender));
  std::optional<TextSender> input_sender;
  if (command.pipe_stdin) {
    auto [sender, receiver] = text_channel();
    input_sender.emplace(std::move(sender));
    run->input = std::make_shared<TextReceiver>(std::move(receiver));
  }

  // Once the child runs, a thread that fails to start must end the tree, or the program would go
  // on with nobody waiting for it. The waiter is not running at any of these points, so this
  // thread may still use run->child.
  auto abandon = [&](const platform::OsError& error) {
    run->child.end_tree();
    return fail(os_start_error(error));
  };
  for (const auto& fd : {out_fd, err_fd}) {
    auto started = platform::start_detached_thread(
        [fd, shared_output] { read_chunks(*fd, *shared_output); });
    if (!started) return abandon(started.error());
  }
  // Leaves the sender to the two readers alone, so this function no longer keeps the stream open.
  shared_output.reset();
  if (run->input) {
    auto started = platform::start_detached_thread([in_fd, input = run->input] {
      platform::block_broken_pipes_on_this_thread();
      while (auto text = input->receive()) {
        if (!platform::write_to_child(in_fd->get(), *text)) break;
      }
      // Reached both when the input stream ends and when a write fails; closing the descriptor
      // gives the program end-of-file on its stdin.
      in_fd->reset();
    });
    if (!started) return abandon(started.error());
  }
  // Started last, because from here on the child belongs to the waiter and abandon may no longer
  // use it.
  auto waiter = platform::start_detached_thread([run] { wait_or_kill(*run); });
  if (!waiter) return abandon(waiter.error());
  return SetupChild(std::move(run), std::move(output_receiver), std::move(input_sender));
}

}  // namespace mireudam::ai::setup
