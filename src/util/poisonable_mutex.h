// A mutex that remembers a holder breaking off: a guard destroyed while an exception unwinds
// marks the mutex poisoned, and from then on every lock answers that it is poisoned instead of a
// guard, so no one works on state that a broken-off holder may have left half changed.
// Thread-safe.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace mireudam::util {

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
      other.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->holder_.store(std::thread::id(), std::memory_order_relaxed);
    }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {
      owner_->holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Waits for the mutex; nothing when it is poisoned.
  std::optional<Guard> lock() {
    std::unique_lock<std::mutex> lock(mu_);
    if (poisoned_) return std::nullopt;
    return Guard(this, std::move(lock));
  }

  // Whether the calling thread holds the mutex now (for checks of lock order).
  bool held_by_this_thread() const {
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  std::mutex mu_;
  bool poisoned_ = false;  // guarded by mu_
  std::atomic<std::thread::id> holder_{};
};

}  // namespace mireudam::util
