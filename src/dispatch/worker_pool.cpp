#include "dispatch/worker_pool.h"

#include <cassert>
#include <utility>

namespace mireudam::dispatch {

WorkerPool::WorkerPool(std::string name, std::size_t min_threads, std::size_t max_threads,
                       std::chrono::milliseconds idle_timeout)
    : name_(std::move(name)),
      min_threads_(min_threads),
      max_threads_(max_threads),
      idle_timeout_(idle_timeout) {
  assert(max_threads_ >= 1 && min_threads_ <= max_threads_);
  std::lock_guard lock(mu_);
  while (threads_.size() < min_threads_) start_thread_locked();
}

WorkerPool::~WorkerPool() {
  std::map<std::size_t, std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  // Workers leave only once the queue is empty; a retiring worker moves itself to retired_, so
  // keep collecting until no thread is left.
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (threads_.empty()) break;
      threads = std::move(threads_);
      threads_.clear();
    }
    for (auto& [id, thread] : threads) thread.join();
    threads.clear();
  }
  join_retired();
}

void WorkerPool::post(std::function<void()> task) {
  join_retired();
  {
    std::lock_guard lock(mu_);
    // Also accepted while the pool shuts down (a task may post a follow-up); the destructor
    // keeps joining until no thread is left, and no worker leaves while work is queued.
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && threads_.size() < max_threads_) start_thread_locked();
  }
  work_ready_.notify_one();
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void WorkerPool::start_thread_locked() {
  std::size_t id = next_id_++;
  threads_.emplace(id, std::thread([this, id] { run(id); }));
}

void WorkerPool::run(std::size_t id) {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    bool woke =
        work_ready_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      bool surplus = !woke && threads_.size() > min_threads_;
      if (stopping_ || surplus) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task captured before waiting again
    lock.lock();
  }
  // The destructor may already have taken this thread's handle to join it.
  auto self = threads_.find(id);
  if (self != threads_.end()) {
    retired_.push_back(std::move(self->second));
    threads_.erase(self);
  }
}

void WorkerPool::join_retired() {
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mu_);
    retired.swap(retired_);
  }
  for (auto& thread : retired) thread.join();
}

}  // namespace mireudam::dispatch
