/*
 * Records who holds the lock in counters under a briefly held mutex, with readers and writers
 * sleeping on separate condition variables. Releasing changes the counters first and then wakes
 * those whose condition may now be true.
 */
#include "util/rw_lock.h"

namespace mireudam::util {

void RwLock::lock() {
  std::unique_lock<std::mutex> guard(mu_);
  // Counted before waiting, so new readers hold back at once while those already inside drain to
  // zero.
  ++writers_waiting_;
  writers_cv_.wait(guard, [this] { return !writer_ && readers_ == 0; });
  --writers_waiting_;
  writer_ = true;
}

bool RwLock::try_lock() {
  std::lock_guard<std::mutex> guard(mu_);
  if (writer_ || readers_ != 0) return false;
  writer_ = true;
  return true;
}

void RwLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mu_);
    writer_ = false;
  }
  // A queued writer goes first; readers wake too and wait again while writers are queued.
  writers_cv_.notify_one();
  readers_cv_.notify_all();
}

void RwLock::lock_shared() {
  std::unique_lock<std::mutex> guard(mu_);
  readers_cv_.wait(guard, [this] { return !writer_ && writers_waiting_ == 0; });
  ++readers_;
}

bool RwLock::try_lock_shared() {
  std::lock_guard<std::mutex> guard(mu_);
  if (writer_ || writers_waiting_ != 0) return false;
  ++readers_;
  return true;
}

void RwLock::unlock_shared() {
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(mu_);
    last = --readers_ == 0;
  }
  // Readers wait only for writers, so the last reader leaving concerns a writer alone.
  if (last) writers_cv_.notify_one();
}

}  // namespace mireudam::util
