// One running program per account: the first start listens on a per-user abstract Unix socket;
// a later start connects, asks it to show its window and ends. Both sides check the other's
// account (SO_PEERCRED), so another account can neither take the name over to catch our starts
// nor raise our window.
//
// The running copy answers every request with one line: "shown" when it shows its window, or
// "ending" once it has begun to end. A start that hears "ending" (or sees the copy close without
// an answer, as it does when its event loop has already stopped) waits for that process to end and
// then claims the name itself, so closing the program and starting it again at once always ends
// with a window.
// Thread rule: claim() on the main thread at start-up; the listener's descriptor is then watched
// by the shell's event loop, which calls accept_request() when it is readable.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace mireudam::platform {

enum class InstanceClaim {
  kFirst,        // this process listens now
  kHandedOver,   // a running copy of our own account was asked to show itself
  kUnavailable,  // neither (the name is held by another account, or never freed): run without it
};

struct InstanceWaits {
  // How long a start waits for the running copy's answer. A copy that is busy answers later and
  // still shows its window, so silence counts as handed over.
  std::chrono::milliseconds answer{3000};
  // How long a start waits for an ending copy to be gone (its forced end comes after 5 s).
  std::chrono::milliseconds ending{10000};
};

class SingleInstance {
 public:
  explicit SingleInstance(std::string_view identifier, InstanceWaits waits = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  InstanceClaim claim();
  // The listening descriptor (-1 when not listening).
  int listener() const { return listener_; }
  // Takes one waiting connection and answers it. True when it came from our own account and this
  // copy is not ending, that is when the window should be shown.
  bool accept_request(bool ending);

 private:
  std::string name_;  // the abstract socket's name, without the leading zero byte
  InstanceWaits waits_;
  int listener_ = -1;
};

}  // namespace mireudam::platform
