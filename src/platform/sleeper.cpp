/*
 * Waits by blocking the calling thread, or only notes the requested durations under a lock, so
 * that sleeps() can return a consistent copy while other threads add more.
 */
#include "platform/sleeper.h"

#include <thread>

namespace mireudam::platform {

void SystemSleeper::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

Sleeper& system_sleeper() {
  static SystemSleeper sleeper;
  return sleeper;
}

void RecordingSleeper::sleep_for(std::chrono::milliseconds duration) {
  std::lock_guard lock(mu_);
  sleeps_.push_back(duration);
}

std::vector<std::chrono::milliseconds> RecordingSleeper::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

}  // namespace mireudam::platform
