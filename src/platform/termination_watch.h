// Turns the request to terminate (SIGTERM) into something an event loop can wait for beside its
// own wake-ups: while a TerminationWatch lives, SIGTERM no longer ends the process at once but
// makes wait() return true, so the loop can end the program in order. At most one watch at a
// time; destroying it restores the previous handling of the signal.
// Thread rule: wake() from any thread; wait() from the loop's thread only.
#pragma once

#include <memory>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

class TerminationWatch {
 public:
  // Fails when a watch exists already (EBUSY) or the system refuses.
  static Result<std::unique_ptr<TerminationWatch>, OsError> install();
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // Blocks until wake() was called or SIGTERM arrived since the last wait; true once SIGTERM
  // has arrived (and from then on).
  bool wait();
  // Makes the current or the next wait() return.
  void wake();

 private:
  TerminationWatch(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}

  const int read_fd_;
  const int write_fd_;
  bool terminated_ = false;  // loop thread only
};

}  // namespace mireudam::platform
