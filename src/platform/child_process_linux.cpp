#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/child_process.h"
#include "platform/fd_io_linux.h"

namespace mireudam::platform {
namespace {

constexpr auto kSweepFor = std::chrono::seconds(5);

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The one thread every child is forked from. It never ends, so the parent-death signal of a
// child fires only when the program itself ends.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // lives for the whole process
    return *spawner;
  }
  template <class F>
  auto run(F task) -> decltype(task()) {
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    {
      std::lock_guard lock(mu_);
      queue_.emplace_back([&packaged] { packaged(); });
    }
    cv_.notify_one();
    return result.get();
  }

 private:
  Spawner() {
    std::thread([this] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(mu_);
          cv_.wait(lock, [this] { return !queue_.empty(); });
          task = std::move(queue_.front());
          queue_.pop_front();
        }
        task();
      }
    }).detach();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
};

struct Pipe {
  int read = -1;
  int write = -1;
};

Result<Pipe, OsError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error());
  return Pipe{fds[0], fds[1]};
}

// What the child reports over the close-on-exec pipe when it cannot exec: the step and errno.
struct ExecFailure {
  int step;  // 0: chdir, 1: execve, 2: set-up
  int error;
};

[[noreturn]] void child_fail(int report, int step) {
  const ExecFailure failure{step, errno};
  [[maybe_unused]] ssize_t ignored = ::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls. A kill-on-close child waits for a byte
// on `go` (both ends given) before anything of its own runs: the program sends it once the
// child's guard is up, so no process of the child's tree ever runs unguarded. The end of the pipe
// without the byte (the program died or gave up) ends the child.
[[noreturn]] void child_main(const ChildLaunch& setup, char* const* argv, char* const* envp,
                             int in_fd, int out_fd, int err_fd, int report, pid_t parent,
                             Pipe go) {
  if (::setsid() < 0) child_fail(report, 2);
  if (setup.kind == ChildKind::kKillOnClose) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report, 2);
    if (::getppid() != parent) ::_exit(127);
    ::close(go.write);
    char byte = 0;
    ssize_t got;
    do {
      got = ::read(go.read, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) ::_exit(127);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &action, nullptr);
  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
    child_fail(report, 2);
  }
  // Keep the report pipe (close-on-exec) and close everything else above 2.
  if (report > 3) ::syscall(SYS_close_range, 3U, static_cast<unsigned>(report - 1), 0U);
  ::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0U, 0U);
  if (::chdir(setup.work_dir.c_str()) != 0) child_fail(report, 0);
  ::execve(setup.program.c_str(), argv, envp);
  child_fail(report, 1);
}

// Runs in the forked guard: only async-signal-safe calls. Waits for a byte (released: the tree
// is ended by the program) or the end of the pipe (the program died: end the group).
[[noreturn]] void guard_main(int release, pid_t group) {
  ::setsid();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &action, nullptr);
  if (release > 0) ::syscall(SYS_close_range, 0U, static_cast<unsigned>(release - 1), 0U);
  ::syscall(SYS_close_range, static_cast<unsigned>(release + 1), ~0U, 0U);
  char byte = 0;
  ssize_t got;
  do {
    got = ::read(release, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 0) ::kill(-group, SIGKILL);
  ::_exit(0);
}

// Starts the guard of the kill-on-close child `group` (on the spawner thread). Gives the guard's
// pid and the program's end of its pipe.
Result<std::pair<pid_t, int>, OsError> start_guard(pid_t group) {
  auto pipe = make_pipe();
  if (!pipe) return fail(pipe.error());
  const pid_t pid = ::fork();
  if (pid < 0) {
    const OsError error = last_os_error();
    ::close(pipe->read);
    ::close(pipe->write);
    return fail(error);
  }
  if (pid == 0) guard_main(pipe->read, group);
  ::close(pipe->read);
  return std::pair{pid, pipe->write};
}

// The session id of a /proc/<pid>/stat line (field 6), or -1.
long session_of(const std::string& stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::size_t at = close + 2;  // after ") "
  for (int field = 3; field < 6; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return -1;
    ++at;
  }
  return std::strtol(stat.c_str() + at, nullptr, 10);
}

// Kills every process of `session` except `leader`; gives how many were found.
int kill_session_members(pid_t session, pid_t leader) {
  int found = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == leader) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    if (session_of(stat) != session) continue;
    // A zombie of the session counts too until its parent reaps it; killing it is harmless.
    if (stat.find(") Z ") != std::string::npos) continue;
    ++found;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ::closedir(proc);
  return found;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !reaped_ && kind_ == ChildKind::kKillOnClose) end_tree();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    guard_pid_ = std::exchange(other.guard_pid_, -1);
    guard_ = std::move(other.guard_);
    kind_ = other.kind_;
    reaped_ = std::exchange(other.reaped_, true);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

Child::~Child() {
  if (pid_ > 0 && !reaped_ && kind_ == ChildKind::kKillOnClose) end_tree();
}

ChildWait Child::wait(std::optional<std::chrono::steady_clock::time_point> deadline,
                      int cancel_fd, OsError* error) {
  for (;;) {
    pollfd fds[2] = {{pidfd_.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ChildWait::kTimedOut;
      timeout_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    const int ready = ::poll(fds, cancel_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      if (error != nullptr) *error = last_os_error();
      return ChildWait::kFailed;
    }
    if (ready == 0) continue;  // the deadline is checked at the top
    if (cancel_fd >= 0 && (fds[1].revents & POLLIN) != 0) return ChildWait::kCancelled;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      siginfo_t info{};
      if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info,
                   WEXITED | WNOWAIT) != 0) {
        if (error != nullptr) *error = last_os_error();
        return ChildWait::kFailed;
      }
      if (info.si_code == CLD_EXITED) {
        exit_code_ = info.si_status;
      } else {
        exit_code_.reset();
      }
      return ChildWait::kExited;
    }
  }
}

void Child::end_tree() {
  if (pid_ <= 0 || reaped_) return;
  if (kind_ == ChildKind::kKillOnClose) {
    // The leader is not reaped yet, so its group id is still its own.
    ::kill(-pid_, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + kSweepFor;
    while (kill_session_members(pid_, pid_) > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    ::kill(pid_, SIGKILL);
  }
  release_guard();
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info,
                  WEXITED) != 0 &&
         errno == EINTR) {
  }
  reaped_ = true;
}

void Child::release_guard() {
  if (guard_pid_ <= 0) return;
  const char released = 1;
  [[maybe_unused]] ssize_t ignored = ::write(guard_.get(), &released, 1);
  guard_.reset();
  int status = 0;
  while (::waitpid(guard_pid_, &status, 0) < 0 && errno == EINTR) {
  }
  guard_pid_ = -1;
}

bool write_to_child(int fd, std::string_view bytes) {
  return detail::write_all_to(fd, bytes).has_value();
}

void Child::kill_leader() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

Result<Child, ChildStartError> start_child(ChildLaunch setup) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argv_text;
  argv_text.push_back(setup.program.string());
  for (const std::string& arg : setup.args) argv_text.push_back(arg);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : setup.env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  return Spawner::instance().run([&]() -> Result<Child, ChildStartError> {
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return fail(ChildStartError{false, last_os_error()});
    Pipe in{null_fd, -1}, out{-1, null_fd}, err{-1, null_fd};
    std::vector<int> to_close{null_fd};
    auto cleanup = [&] {
      for (int fd : to_close) ::close(fd);
    };
    auto pipe_or_fail = [&](Pipe& target) -> bool {
      auto made = make_pipe();
      if (!made) return false;
      target = *made;
      to_close.push_back(made->read);
      to_close.push_back(made->write);
      return true;
    };
    if ((setup.stdin_pipe && !pipe_or_fail(in)) ||
        (setup.output_pipes && (!pipe_or_fail(out) || !pipe_or_fail(err)))) {
      const OsError error = last_os_error();
      cleanup();
      return fail(ChildStartError{false, error});
    }
    auto report = make_pipe();
    if (!report) {
      cleanup();
      return fail(ChildStartError{false, report.error()});
    }
    const bool guarded = setup.kind == ChildKind::kKillOnClose;
    Pipe go{-1, -1};
    if (guarded) {
      auto made = make_pipe();
      if (!made) {
        cleanup();
        ::close(report->read);
        ::close(report->write);
        return fail(ChildStartError{false, made.error()});
      }
      go = *made;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
      const OsError error = last_os_error();
      cleanup();
      ::close(report->read);
      ::close(report->write);
      if (guarded) {
        ::close(go.read);
        ::close(go.write);
      }
      return fail(ChildStartError{false, error});
    }
    if (pid == 0) child_main(setup, argv.data(), envp.data(), in.read, out.write, err.write,
                             report->write, parent, go);
    ::close(report->write);
    // The guard first, then the child's go: the child runs nothing before its guard is up.
    pid_t guard_pid = -1;
    int guard_fd = -1;
    if (guarded) {
      ::close(go.read);
      auto guard = start_guard(pid);
      if (!guard) {
        ::close(go.write);  // the child ends at the pipe's end
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(report->read);
        cleanup();
        return fail(ChildStartError{false, guard.error()});
      }
      guard_pid = guard->first;
      guard_fd = guard->second;
      const char byte = 1;
      [[maybe_unused]] ssize_t ignored = ::write(go.write, &byte, 1);
      ::close(go.write);
    }
    ExecFailure failure{};
    ssize_t got;
    do {
      got = ::read(report->read, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report->read);
    Child child;
    child.pid_ = pid;
    child.kind_ = setup.kind;
    child.pidfd_ = OwnedFd(open_pidfd(pid));
    child.guard_pid_ = guard_pid;
    child.guard_ = OwnedFd(guard_fd);
    if (got == static_cast<ssize_t>(sizeof failure)) {
      // The child has exited with 127: reap it.
      int status = 0;
      ::waitpid(pid, &status, 0);
      child.reaped_ = true;
      child.release_guard();
      cleanup();
      return fail(ChildStartError{failure.step == 1 && failure.error == ENOENT,
                                  os_error_from_errno(failure.error)});
    }
    // Keep the parent's ends; close the child's.
    auto keep = [&](int fd) { std::erase(to_close, fd); };
    if (setup.stdin_pipe) {
      keep(in.write);
      child.stdin_ = OwnedFd(in.write);
    }
    if (setup.output_pipes) {
      keep(out.read);
      keep(err.read);
      child.stdout_ = OwnedFd(out.read);
      child.stderr_ = OwnedFd(err.read);
    }
    cleanup();
    if (child.pidfd_.get() < 0) {
      const OsError error = last_os_error();
      ::kill(-pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      child.reaped_ = true;
      child.release_guard();
      return fail(ChildStartError{false, error});
    }
    return child;
  });
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

void block_broken_pipes_on_this_thread() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::signal() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(fd_.get(), &one, sizeof one);
}

}  // namespace mireudam::platform
