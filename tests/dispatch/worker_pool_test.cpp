/*
 * Checks how a worker pool grows, queues, shrinks and shuts down by posting tasks that block on a
 * shared Hold. A test posts tasks, waits until enough have started, checks the thread count, then
 * releases them and watches what the pool does next. Waits have time limits, so a broken pool
 * fails a test instead of hanging it.
 */
#include "dispatch/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mireudam::dispatch {
namespace {

using namespace std::chrono_literals;

// Tasks that hold their thread until the test lets them go.
class Hold {
 public:
  void task() {
    std::unique_lock lock(mu_);
    ++running_;
    changed_.notify_all();
    // The limit outlasts the 5 seconds of wait_running, so tasks stay held while a test waits for
    // them to start.
    changed_.wait_for(lock, 10s, [this] { return released_; });
  }
  bool wait_running(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 5s, [&] { return running_ >= n; });
  }
  int running() {
    std::lock_guard lock(mu_);
    return running_;
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  // Counts tasks that have started and is not lowered when one ends. With two threads and four
  // tasks it stands at 2 while held and reaches 4 after the release.
  int running_ = 0;
  bool released_ = false;
};

bool eventually(const std::function<bool()>& condition) {
  auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

TEST(WorkerPoolTest, ElasticPoolGrowsUnderLoadAndShrinksWhenIdle) {
  dispatch::WorkerPool pool("long", 0, 8, 50ms);
  Hold hold;
  for (int i = 0; i < 6; ++i) pool.post([&] { hold.task(); });
  EXPECT_TRUE(hold.wait_running(6));
  EXPECT_EQ(pool.thread_count(), 6u);
  hold.release();
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  // Still usable after it shrank to nothing.
  std::atomic<bool> ran{false};
  pool.post([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(WorkerPoolTest, FixedPoolQueuesBeyondItsThreads) {
  dispatch::WorkerPool pool("fast", 2, 2, 50ms);
  Hold hold;
  for (int i = 0; i < 4; ++i) pool.post([&] { hold.task(); });
  EXPECT_TRUE(hold.wait_running(2));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(hold.running(), 2);
  EXPECT_EQ(pool.thread_count(), 2u);
  hold.release();
  EXPECT_TRUE(hold.wait_running(4));
  // Twice the 50ms idle time, so a thread that was going to retire would be gone by now.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pool.thread_count(), 2u) << "a fixed pool keeps its threads";
}

TEST(WorkerPoolTest, DestructionFinishesQueuedWorkAndFollowUps) {
  std::atomic<int> done{0};
  {
    dispatch::WorkerPool pool("blocking", 0, 1, 1s);
    // One thread needs at least 20ms for these, so destruction normally begins with work still
    // queued. The expected 21 is these 20 plus the follow-up.
    for (int i = 0; i < 20; ++i) {
      pool.post([&] {
        std::this_thread::sleep_for(1ms);
        ++done;
      });
    }
    // A task that posts a follow-up while the pool is being destroyed.
    pool.post([&] { pool.post([&] { ++done; }); });
  }
  EXPECT_EQ(done, 21);
}

}  // namespace
}  // namespace mireudam::dispatch
