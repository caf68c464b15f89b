// A pool of worker threads that run posted tasks in order of arrival. It keeps `min_threads`
// threads alive, starts another one (up to `max_threads`) whenever a task arrives and no thread
// is idle, and lets a thread above the minimum end after `idle_timeout` without work. A fixed
// pool has min == max. Thread-safe: post() may be called from any thread, also from a task.
// Destruction waits for every queued and running task to finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mireudam::dispatch {

class WorkerPool {
 public:
  WorkerPool(std::string name, std::size_t min_threads, std::size_t max_threads,
             std::chrono::milliseconds idle_timeout);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task. A task must not throw; the dispatcher wraps command bodies before posting.
  void post(std::function<void()> task);

  const std::string& name() const { return name_; }
  // Threads alive right now (for tests of the elastic growth).
  std::size_t thread_count() const;

 private:
  void start_thread_locked();
  void run(std::size_t id);
  void join_retired();

  // Fixed after construction
  const std::string name_;
  const std::size_t min_threads_;
  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;

  // Guarded by mu_
  mutable std::mutex mu_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  std::map<std::size_t, std::thread> threads_;
  std::vector<std::thread> retired_;  // ended threads not yet joined
  std::size_t next_id_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace mireudam::dispatch
