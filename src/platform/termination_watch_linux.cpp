/*
 * Turns SIGTERM into a byte on a pipe, so that an ordinary thread can wait for it. The handler
 * reaches the pipe through a process-wide descriptor, which is why one watch at a time can be
 * installed. Both the handler and wake() write to the pipe, and wait() tells the two apart by the
 * byte it reads.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/termination_watch.h"

namespace mireudam::platform {
namespace {

std::atomic<int> signal_pipe{-1};
struct sigaction previous_action {};

// Runs inside a signal handler, so it keeps to an atomic load and write(), and puts errno back for
// the code it interrupted.
void on_terminate(int) {
  const int saved = errno;
  const int fd = signal_pipe.load();
  if (fd >= 0) (void)!::write(fd, "T", 1);
  errno = saved;
}

}  // namespace

Result<std::unique_ptr<TerminationWatch>, OsError> TerminationWatch::install() {
  if (signal_pipe.load() >= 0) return fail(os_error_from_errno(EBUSY));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(last_os_error());
  // Stored before sigaction(), so a signal that arrives as soon as the handler is in place already
  // finds the pipe.
  signal_pipe.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = &on_terminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, &previous_action) != 0) {
    // Taken before the cleanup, because close() may change errno.
    const OsError error = last_os_error();
    signal_pipe.store(-1);
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(error);
  }
  return std::unique_ptr<TerminationWatch>(new TerminationWatch(fds[0], fds[1]));
}

// The old action comes back first and the descriptors close last, so a later signal cannot write
// to a closed or reused descriptor.
TerminationWatch::~TerminationWatch() {
  ::sigaction(SIGTERM, &previous_action, nullptr);
  signal_pipe.store(-1);
  ::close(read_fd_);
  ::close(write_fd_);
}

bool TerminationWatch::wait() {
  if (terminated_) return true;
  pollfd watch{read_fd_, POLLIN, 0};
  // poll() fails with EINTR after a signal even under SA_RESTART, so it is called again; the
  // handler's byte then makes it return.
  while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
  }
  char bytes[64];
  ssize_t got;
  // Empties the pipe, so old wake bytes do not end the next wait. The pipe is non-blocking: once
  // empty, read() returns -1 and the loop ends. Reading "WT" gives true, "W" alone gives false
  // unless an earlier call saw a 'T'.
  while ((got = ::read(read_fd_, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] == 'T') terminated_ = true;
    }
  }
  return terminated_;
}

void TerminationWatch::wake() { (void)!::write(write_fd_, "W", 1); }

}  // namespace mireudam::platform
