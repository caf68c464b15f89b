// ScanSessions: the live scan sessions, at most one per material, in memory only (after a restart
// they are gone; what must last is in the material's scan state and its page store). One mutex
// guards the whole map. The application state owns the registry as a shared handle for the life
// of the program; every scan command that needs it takes a copy of the handle.
//
// The mutex can be poisoned, as a registry left half changed must not be used again: when a
// command's body ends by an exception while it holds the guard, the guard marks the registry
// poisoned before it unlocks, and from then on every lock() answers kSessionsPoisoned until the
// program starts again. A body that returns an error while holding the guard poisons nothing.
// Thread rule: thread-safe; a Guard belongs to the thread that took it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "scan/session/scan_session.h"
#include "util/result.h"

namespace mireudam::scan {

// "작업이 멈췄습니다": what every scan command answers that needs a poisoned registry.
extern const std::string_view kSessionsPoisoned;

class ScanSessions {
 public:
  // The registry's mutex, held until the guard is destroyed.
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

    // The material's session, or null.
    ScanSession* find(std::string_view material_id);
    // The material's session, made empty when there is none.
    ScanSession& get_or_create(std::string_view material_id);
    // Discards the material's session, if any.
    void remove(std::string_view material_id);

   private:
    friend class ScanSessions;
    Guard(ScanSessions& owner, std::unique_lock<std::mutex> lock);

    ScanSessions* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;  // std::uncaught_exceptions() when the guard was taken
  };

  // Waits for the mutex; kSessionsPoisoned (with the mutex released again) once poisoned.
  [[nodiscard]] Result<Guard> lock();

 private:
  std::mutex mu_;
  bool poisoned_ = false;                                     // Guarded by mu_
  std::map<std::string, ScanSession, std::less<>> sessions_;  // Guarded by mu_
};

}  // namespace mireudam::scan
