/*
 * Hands out the sessions through a Guard that holds the mutex for its whole life. If an exception
 * unwinds a Guard, the registry is marked poisoned and later lock() calls fail, since a session
 * may be half changed.
 */
#include "scan/session/scan_sessions.h"

#include <exception>
#include <utility>

namespace mireudam::scan {

const std::string_view kSessionsPoisoned = "작업이 멈췄습니다";

ScanSessions::Guard::Guard(ScanSessions& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

ScanSessions::Guard::~Guard() {
  // More exceptions in flight than when the guard was taken: this guard is being unwound by one
  // thrown while it was held.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_) {
    owner_->poisoned_ = true;
  }
}

ScanSession* ScanSessions::Guard::find(std::string_view material_id) {
  auto found = owner_->sessions_.find(material_id);
  return found == owner_->sessions_.end() ? nullptr : &found->second;
}

ScanSession& ScanSessions::Guard::get_or_create(std::string_view material_id) {
  auto found = owner_->sessions_.find(material_id);
  if (found != owner_->sessions_.end()) return found->second;
  return owner_->sessions_.emplace(std::string(material_id), ScanSession{}).first->second;
}

void ScanSessions::Guard::remove(std::string_view material_id) {
  auto found = owner_->sessions_.find(material_id);
  if (found != owner_->sessions_.end()) owner_->sessions_.erase(found);
}

Result<ScanSessions::Guard> ScanSessions::lock() {
  std::unique_lock<std::mutex> held(mu_);
  // Checked under the mutex; on failure, held releases it on return.
  if (poisoned_) return fail(std::string(kSessionsPoisoned));
  return Guard(*this, std::move(held));
}

}  // namespace mireudam::scan
