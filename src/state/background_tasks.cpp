/*
 * Runs each task on its own thread and keeps the thread in a list beside a shared flag that says
 * it has finished. Starting a task also clears out finished entries. The destructor closes the
 * list to newcomers, then stops and joins what is left.
 */
#include "state/background_tasks.h"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>

#include "base/log.h"

namespace mireudam::state {
namespace {
constexpr std::string_view kTarget = "mireudam::state::background";
}

BackgroundTasks::~BackgroundTasks() {
  std::list<Entry> running;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    running.swap(tasks_);
  }
  // Every stop is requested before the first join, so the tasks wind down side by side instead of
  // one after another.
  for (Entry& entry : running) entry.thread.request_stop();
  running.clear();  // each jthread joins as it goes
}

Result<void> BackgroundTasks::start(std::function<void(std::stop_token)> task) {
  // Declared before the lock, so it is destroyed after the unlock and its threads are joined
  // without holding the mutex.
  std::list<Entry> finished;
  std::lock_guard lock(mu_);
  if (closing_) return fail(std::string("프로그램이 끝나는 중입니다."));
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    // Taken before the splice, which moves the node into the other list, where its successor would
    // be the wrong one.
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), tasks_, it);
    it = next;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([task = std::move(task), done](std::stop_token stop) {
      // An exception must not end the program from a thread nobody waits on.
      try {
        task(stop);
      } catch (const std::exception& error) {
        log::error(kTarget, fmt::format("백그라운드 작업이 중간에 멈췄습니다: {}", error.what()));
      } catch (...) {
        log::error(kTarget, "백그라운드 작업이 중간에 멈췄습니다");
      }
      done->store(true);
    });
    tasks_.push_back(Entry{std::move(thread), std::move(done)});
  } catch (const std::exception& error) {
    return fail(std::string(error.what()));
  }
  return {};
}

}  // namespace mireudam::state
