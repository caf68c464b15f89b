/*
 * Checks that RwLock lets readers share, keeps writers alone and puts a waiting writer ahead of
 * new readers. It is used directly and through the standard lock guards.
 */
#include "util/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>

namespace mireudam::util {
namespace {

using namespace std::chrono_literals;

TEST(RwLockTest, AWaitingWriterHoldsBackNewReaders) {
  RwLock lock;
  lock.lock_shared();
  ASSERT_TRUE(lock.try_lock_shared());  // readers share
  lock.unlock_shared();
  ASSERT_FALSE(lock.try_lock());

  std::atomic<bool> writing{false};
  std::jthread writer([&] {
    std::unique_lock<RwLock> held(lock);
    writing = true;
  });
  // Once the writer queues, a new reader is turned away although only readers hold the lock.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The writer thread may not have queued yet, so success here means trying again. The deadline
  // turns a lock that never favours writers into a failure.
  while (lock.try_lock_shared()) {
    lock.unlock_shared();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(writing);
  lock.unlock_shared();
  writer.join();
  EXPECT_TRUE(writing);
  std::shared_lock<RwLock> reader(lock);  // free again
}

TEST(RwLockTest, WritersExcludeEachOtherAndReaders) {
  RwLock lock;
  long counter = 0;  // guarded by lock
  std::atomic<bool> torn{false};
  {
    // Leaving this block joins the threads, so counter can be read without the lock.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          {
            std::unique_lock<RwLock> held(lock);
            // Reading and writing in two steps would lose increments if two writers overlapped,
            // leaving fewer than 4 x 2000.
            const long seen = counter;
            counter = seen + 1;
          }
          std::shared_lock<RwLock> shared(lock);
          if (counter < 0) torn = true;
        }
      });
    }
  }
  EXPECT_EQ(counter, 8000);
  EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace mireudam::util
