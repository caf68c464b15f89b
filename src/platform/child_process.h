// Child processes of the program: AI tool runs, and later setup programs and consoles. Every
// child is forked from one spawner thread that lives as long as the process (PR_SET_PDEATHSIG
// fires when the forking *thread* ends). Between fork and execve only async-signal-safe calls run:
// setsid (a session and process group of its own, no controlling terminal), for kill-on-close
// children PR_SET_PDEATHSIG = SIGKILL, every signal disposition reset and the mask cleared (a
// child must not inherit an ignored SIGPIPE), the pipes or /dev/null onto 0–2, every other
// descriptor closed, chdir, execve with exactly the given environment.
//
// Ending a kill-on-close child ends its tree: SIGKILL to its process group while the leader is
// still an unreaped zombie (so the group id cannot be reused), then a sweep of /proc for processes
// of the leader's session that moved to a group of their own, repeated for at most 5 s, then the
// leader is reaped. A descendant that starts a session of its own escapes both; that is the
// accepted limit of this design.
//
// The parent-death signal reaches the leader only, so a kill-on-close child also gets a guard: a
// small forked process outside the child's session that waits on a pipe whose only writer is the
// program. When the program dies the pipe ends and the guard kills the child's group (the leader,
// killed by its parent-death signal, may already be gone, but its group lives on in the
// descendants); when the tree is ended here the guard is released first and reaped. The child
// waits, before it execs, until its guard is up, so nothing of its tree runs unguarded.
// Thread rule: a Child is used by one thread at a time; start_child is thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

enum class ChildKind {
  kKillOnClose,  // ends with the program: group kill, session sweep, parent-death signal
  kPlain,        // a session of its own only; may outlive the program
};

struct ChildLaunch {
  std::filesystem::path program;
  std::vector<std::string> args;  // after argv[0] (which is the program path)
  std::filesystem::path work_dir;
  std::vector<std::pair<std::string, std::string>> env;  // the child's whole environment
  bool stdin_pipe = false;     // else /dev/null
  bool output_pipes = true;    // stdout and stderr pipes, else /dev/null
  ChildKind kind = ChildKind::kKillOnClose;
};

struct ChildStartError {
  bool not_found = false;  // the program file does not exist
  OsError os;
};

// A descriptor closed on destruction.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

enum class ChildWait { kExited, kTimedOut, kCancelled, kFailed };

class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A kill-on-close child still running is ended with its tree.
  ~Child();

  int pid() const { return pid_; }
  // The parent's ends of the pipes (-1 when there is none); the caller may take them.
  OwnedFd& stdin_pipe() { return stdin_; }
  OwnedFd& stdout_pipe() { return stdout_; }
  OwnedFd& stderr_pipe() { return stderr_; }

  // Waits for the first of: the child's exit, `deadline`, `cancel_fd` readable (-1: none).
  // The exit is seen without reaping. kFailed sets `error`.
  ChildWait wait(std::optional<std::chrono::steady_clock::time_point> deadline, int cancel_fd,
                 OsError* error);
  // After kExited: the exit code; nothing when the child died of a signal.
  std::optional<int> exit_code() const { return exit_code_; }
  // Ends the child's tree as described above and reaps the leader.
  void end_tree();
  // Sends SIGKILL to the leader alone (its group and session are left); not reaped, so its pid
  // cannot have been reused. Nothing after the reap.
  void kill_leader();

 private:
  friend Result<Child, ChildStartError> start_child(ChildLaunch setup);
  void release_guard();
  int pid_ = -1;
  OwnedFd pidfd_;
  OwnedFd stdin_;
  OwnedFd stdout_;
  OwnedFd stderr_;
  int guard_pid_ = -1;  // kill-on-close only: the guard process, -1 when none
  OwnedFd guard_;       // the program's end of the guard's pipe
  ChildKind kind_ = ChildKind::kKillOnClose;
  bool reaped_ = false;
  std::optional<int> exit_code_;
};

Result<Child, ChildStartError> start_child(ChildLaunch setup);

// Ignores SIGPIPE for the whole program (a tool that closes its input early must not end us);
// children get the default back.
void ignore_broken_pipes();

// Blocks SIGPIPE on the calling thread, so that a write into a pipe whose reader has gone fails
// with EPIPE there instead of ending the program (for threads that feed a child's input).
void block_broken_pipes_on_this_thread();

// Writes every byte into a pipe to a child, resuming after EINTR and short writes; false when the
// pipe broke or another write error came (the caller stops feeding the child).
bool write_to_child(int fd, std::string_view bytes);

// An event descriptor: signal() makes it readable for poll(); any thread.
class WakeEvent {
 public:
  WakeEvent();
  int fd() const { return fd_.get(); }
  void signal() const;

 private:
  OwnedFd fd_;
};

}  // namespace mireudam::platform
