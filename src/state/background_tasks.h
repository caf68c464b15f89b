// BackgroundTasks: the work a command starts and does not wait for (an in-app setup of an AI
// provider), owned by the application state so that the program's end stops every task and waits
// for it: each task gets a stop token that fires when the owner is destroyed, and the destructor
// joins them all. Finished tasks are joined and dropped when the next one starts.
// Thread rule: thread-safe; a task must never start another from its own thread during shutdown.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "util/result.h"

namespace mireudam::state {

class BackgroundTasks {
 public:
  BackgroundTasks() = default;
  ~BackgroundTasks();
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  // Runs `task` on a thread of its own; fails with the system's text when no thread can be made
  // (then `task` is dropped unrun) or after the owner began to shut down.
  Result<void> start(std::function<void(std::stop_token)> task);

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::list<Entry> tasks_;  // guarded by mu_
  bool closing_ = false;    // guarded by mu_
};

}  // namespace mireudam::state
