/*
 * Runs the program's loop on the calling thread with nothing to draw. The shell first collects
 * registrations; run() then builds a Loop that borrows them and is the AppHandle given to the
 * setup step. Between rounds the loop sleeps in the termination watch, and other threads reach it
 * by changing a field under mu_ and then waking the watch. Background work goes to two pools and
 * messages to threads of their own, and all of them are joined before run() returns.
 */
#include "shell/headless_shell.h"

#include <fmt/format.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/event_sink.h"
#include "base/log.h"
#include "dispatch/worker_pool.h"
#include "platform/clipboard.h"
#include "platform/termination_watch.h"

namespace mireudam::shell {
namespace {

// Events have no page to go to.
class DroppingEventSink final : public dispatch::EventSink {
 public:
  Result<void> send(std::optional<std::string_view>, std::string_view, std::string_view) override {
    return {};
  }
};

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Declared so that the command handler goes first (it waits for running commands), then the
// states, and the event sink and the clipboard, which they all may use, last.
struct HeadlessShell::Registrations {
  DroppingEventSink events;
  platform::UnavailableClipboard clipboard;  // no display, so no system clipboard
  std::shared_ptr<state::AppState> app_state;
  std::shared_ptr<update::UpdateState> update_state;
  std::vector<ShellService> services;
  SetupStep setup_step;
  WindowEventHandler window_events;
  InvokeHandler commands;
};

class HeadlessShell::Loop final : public AppHandle {
 public:
  Loop(Registrations& registrations, const ShellConfiguration& configuration,
       platform::TerminationWatch& watch)
      : registrations_(registrations), watch_(watch) {
    for (const WindowConfiguration& window : configuration.windows) {
      // A label that is configured twice keeps the later title.
      titles_[window.label] = window.title;
    }
  }

  // The body runs before the pools are destroyed and joined, so the stop request reaches async
  // tasks in time; a task waiting for its token would otherwise hold up that join forever. The
  // message threads need an explicit join, because destroying a joinable std::thread ends the
  // program.
  ~Loop() override {
    stop_.request_stop();
    for (std::thread& thread : message_threads_) thread.join();
  }

  int run() {
    // Queued instead of called, so the step runs inside the first round and an exit it asks for is
    // found by the check right after it.
    post([this] {
      if (registrations_.setup_step) registrations_.setup_step(*this);
    });
    // Each round runs the queued tasks, looks for an exit code and only then sleeps. With
    // request_exit(3) in the setup step, the step finishes, the check finds 3 and run() returns
    // without waiting. A true wait() is the request to terminate and gives 0; false starts another
    // round.
    for (;;) {
      for (auto& task : take_tasks()) task();
      if (auto code = requested_exit()) return *code;
      if (watch_.wait()) return 0;
    }
  }

  bool has_window(std::string_view label) override {
    std::lock_guard<std::mutex> lock(mu_);
    return titles_.contains(std::string(label));
  }

  // Changes only the stored title. An unknown label is an error and adds no window.
  Result<void> set_window_title(std::string_view label, std::string_view title) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto window = titles_.find(std::string(label));
    if (window == titles_.end()) return fail(fmt::format("창이 없습니다: {}", label));
    window->second = std::string(title);
    return {};
  }

  Result<void> hide_window(std::string_view label) override {
    // has_window() takes mu_ itself, and the mutex is not recursive, so the lock must not be held
    // here.
    if (!has_window(label)) return fail(fmt::format("창이 없습니다: {}", label));
    return {};
  }

  // on_closed runs on the message's own thread and without mu_, so it may call back into this
  // handle, for example request_exit(). It must not throw, since an exception leaving a
  // std::thread ends the program. The threads stay in the list until the destructor joins them.
  void show_message(MessageWindow message, std::function<void()> on_closed) override {
    std::lock_guard<std::mutex> lock(mu_);
    message_threads_.emplace_back([message = std::move(message), on_closed = std::move(on_closed)] {
      write_stderr(fmt::format("[{}] {}\n", message.title, message.text));
      if (on_closed) on_closed();
    });
  }

  void spawn_blocking(std::function<void()> task) override { blocking_.post(std::move(task)); }

  void spawn_async(std::function<void(std::stop_token)> task) override {
    // All async tasks share the one stop source; its stop is requested only in the destructor, so
    // a long task has to watch its token.
    async_.post([task = std::move(task), token = stop_.get_token()] { task(token); });
  }

  void request_exit(int exit_code) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The first request wins: after request_exit(0) a later request_exit(3) changes nothing, and
      // the program ends with 0.
      if (!exit_code_) exit_code_ = exit_code;
    }
    watch_.wake();
  }

  state::AppState* app_state() override { return registrations_.app_state.get(); }
  update::UpdateState* update_state() override { return registrations_.update_state.get(); }

 private:
  void post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back(std::move(task));
    }
    // Woken after the lock has ended, so the loop does not wake up only to wait for mu_.
    watch_.wake();
  }

  std::deque<std::function<void()>> take_tasks() {
    std::lock_guard<std::mutex> lock(mu_);
    // Takes the whole queue and leaves an empty one. The lock ends with the return, so the tasks
    // run without it and may use the handle's locking methods.
    return std::exchange(tasks_, {});
  }

  std::optional<int> requested_exit() {
    std::lock_guard<std::mutex> lock(mu_);
    return exit_code_;
  }

  // Fixed after construction
  Registrations& registrations_;
  // Borrowed: run() declares the watch outside the Loop's block, so it outlives the threads and
  // tasks that may wake it.
  platform::TerminationWatch& watch_;

  std::mutex mu_;
  // Guarded by mu_
  std::map<std::string, std::string> titles_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  std::vector<std::thread> message_threads_;

  // Declared last: the pools are joined first, while the tasks may still use everything above.
  std::stop_source stop_;
  dispatch::WorkerPool blocking_{"blocking", 0, 8, std::chrono::seconds(10)};
  dispatch::WorkerPool async_{"async", 0, 16, std::chrono::seconds(10)};
};

HeadlessShell::HeadlessShell() : registrations_(std::make_unique<Registrations>()) {}
HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::register_service(ShellService service) {
  // Without a desktop there is nothing to forward, open, show or bind; the services are kept
  // only so their order stays that of every other shell.
  registrations_->services.push_back(std::move(service));
}

void HeadlessShell::manage_app_state(std::shared_ptr<state::AppState> state) {
  registrations_->app_state = std::move(state);
}

void HeadlessShell::manage_update_state(std::shared_ptr<update::UpdateState> state) {
  registrations_->update_state = std::move(state);
}

void HeadlessShell::set_setup_step(SetupStep step) { registrations_->setup_step = std::move(step); }

void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
  registrations_->window_events = std::move(handler);
}

void HeadlessShell::set_command_handler(InvokeHandler handler) {
  registrations_->commands = std::move(handler);
}

dispatch::EventSink& HeadlessShell::event_sink() { return registrations_->events; }

platform::ClipboardBackend* HeadlessShell::clipboard() { return &registrations_->clipboard; }

Result<int> HeadlessShell::run(const ShellConfiguration& configuration) {
  // Installed before the Loop exists; if that fails, neither the setup step nor on_loop_end is
  // called.
  auto watch = platform::TerminationWatch::install();
  if (!watch) {
    return fail(
        fmt::format("종료 신호를 받을 준비를 하지 못했습니다: {}", watch.error().describe()));
  }
  int exit_code = 0;
  {
    Loop loop(*registrations_, configuration, **watch);
    exit_code = loop.run();
    // Called inside the block, while the Loop and its pools are still alive. The closing brace
    // then stops and joins them, so no background task is left when the exit code is returned.
    if (configuration.on_loop_end) configuration.on_loop_end(exit_code);
  }
  return exit_code;
}

}  // namespace mireudam::shell
