// The GTK main loop and the handing of work onto its thread. open() on the thread that is to
// become the GTK thread; every GTK, WebKit and keybinder call then runs there, and other threads
// hand their work over with post() (no wait) or call() (waits for the answer, so never call it
// under a lock the loop's work may take).
// Thread rule: open(), run() and watch_readable() on the GTK thread; post(), call() and quit()
// from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "util/result.h"

namespace mireudam::platform::gtk {

class MainLoop {
 public:
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Connects to the display and makes this thread the GTK thread. Fails with "화면에 창을 열 수
  // 없습니다(디스플레이에 닿지 못함)."
  Result<void> open();
  // Runs the loop until quit().
  void run();
  void quit();

  // Whether the calling thread is the GTK thread.
  bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread_; }

  // Runs `task` once on the GTK thread, later.
  void post(std::function<void()> task);
  // Runs `task` on the GTK thread (at once when called there) and gives its answer.
  template <class F>
  auto call(F task) -> decltype(task());
  // As call(), but waits at most `limit`: none when the GTK thread has not answered by then (the
  // task, which owns everything it uses, may still run later; its answer is dropped).
  template <class F>
  auto call_within(std::chrono::milliseconds limit, F task) -> std::optional<decltype(task())>;

  // Calls `on_readable` on the GTK thread whenever `descriptor` has input, for as long as the
  // loop runs; the descriptor stays the caller's.
  void watch_readable(int descriptor, std::function<void()> on_readable);

 private:
  std::thread::id gtk_thread_;
  std::vector<std::unique_ptr<std::function<void()>>> watches_;  // GTK thread only
};

template <class F>
auto MainLoop::call(F task) -> decltype(task()) {
  using R = decltype(task());
  if (std::this_thread::get_id() == gtk_thread_) return task();
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> answer = promise->get_future();
  post([promise, &task] { promise->set_value(task()); });
  return answer.get();
}

template <class F>
auto MainLoop::call_within(std::chrono::milliseconds limit, F task)
    -> std::optional<decltype(task())> {
  using R = decltype(task());
  if (std::this_thread::get_id() == gtk_thread_) return task();
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> answer = promise->get_future();
  post([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace mireudam::platform::gtk
