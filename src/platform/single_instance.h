// One running program per account: the first start listens on a per-user abstract Unix socket;
// a later start connects, asks it to show its window and ends. Both sides check the other's
// account (SO_PEERCRED), so another account can neither take the name over to catch our starts
// nor raise our window.
// Thread rule: claim() on the main thread at start-up; the listener's descriptor is then watched
// by the shell's event loop, which calls accept_request() when it is readable.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::platform {

enum class InstanceClaim {
  kFirst,        // this process listens now
  kHandedOver,   // a running copy of our own account was asked to show itself
  kUnavailable,  // neither (the name is held by another account): run without the check
};

class SingleInstance {
 public:
  explicit SingleInstance(std::string_view identifier);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  InstanceClaim claim();
  // The listening descriptor (-1 when not listening).
  int listener() const { return listener_; }
  // Takes one waiting connection; true when it came from our own account.
  bool accept_request();

 private:
  std::string name_;  // the abstract socket's name, without the leading zero byte
  int listener_ = -1;
};

}  // namespace mireudam::platform
