// Sleeper: how code that must wait a moment (the short retries of the file writer) waits, so that
// tests can record the waits instead of sleeping. `SystemSleeper` blocks the calling thread;
// `RecordingSleeper` only notes each requested wait.
// Thread rule: both are thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace mireudam::platform {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
};

// The one real sleeper, for callers that have none handed in.
Sleeper& system_sleeper();

class RecordingSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
  // Every wait asked for so far, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::chrono::milliseconds> sleeps_;  // Guarded by mu_
};

}  // namespace mireudam::platform
