// RwLock: a reader-writer lock that prefers writers. Readers share it; a writer holds it alone;
// once a writer waits, new readers wait behind it, so a steady stream of readers never starves
// a save. (glibc's default rwlock, behind std::shared_mutex, lets readers overtake a waiting
// writer.) Meets the SharedMutex requirements, so std::unique_lock and std::shared_lock work.
// Not recursive: a thread that takes it twice, in any mode, deadlocks.
// Thread rule: thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace mireudam::util {

class RwLock {
 public:
  RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  std::mutex mu_;
  std::condition_variable readers_cv_;  // readers wait here for writers to finish
  std::condition_variable writers_cv_;  // writers wait here for the lock to be free
  // Guarded by mu_
  std::size_t readers_ = 0;          // readers holding the lock
  std::size_t writers_waiting_ = 0;  // writers queued for it
  bool writer_ = false;              // a writer holds it
};

}  // namespace mireudam::util
