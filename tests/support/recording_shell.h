// A Shell for start-up tests: records every call run_app makes, in order, and runs the setup
// step against a RecordingApp, which notes what the step does with the windows, messages, pools
// and exit requests instead of doing it. Tasks handed to the pools are kept, not run, so a test
// can show that the step did not wait for them. One test thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/event_sink.h"
#include "shell/app_shell.h"

namespace mireudam::testing {

class RecordingApp final : public shell::AppHandle {
 public:
  struct Window {
    std::string title;
    bool hidden = false;
  };
  struct Message {
    shell::MessageWindow window;
    std::function<void()> on_closed;
  };

  bool has_window(std::string_view label) override { return windows.contains(std::string(label)); }
  Result<void> set_window_title(std::string_view label, std::string_view title) override {
    actions.push_back("title:" + std::string(label) + "=" + std::string(title));
    windows[std::string(label)].title = title;
    return {};
  }
  Result<void> hide_window(std::string_view label) override {
    actions.push_back("hide:" + std::string(label));
    windows[std::string(label)].hidden = true;
    return {};
  }
  void show_message(shell::MessageWindow message, std::function<void()> on_closed) override {
    actions.push_back("message");
    messages.push_back(Message{std::move(message), std::move(on_closed)});
  }
  void spawn_blocking(std::function<void()> task) override {
    actions.push_back("blocking");
    blocking_tasks.push_back(std::move(task));
  }
  void spawn_async(std::function<void(std::stop_token)> task) override {
    actions.push_back("async");
    async_tasks.push_back(std::move(task));
  }
  void request_exit(int code) override {
    actions.push_back("exit:" + std::to_string(code));
    if (!exit_code) exit_code = code;
  }
  state::AppState* app_state() override { return state.get(); }
  update::UpdateState* update_state() override { return update.get(); }

  // The teacher closes every message shown so far.
  void close_messages() {
    for (Message& message : messages) {
      if (auto closed = std::exchange(message.on_closed, nullptr)) closed();
    }
  }

  std::map<std::string, Window> windows;
  std::vector<std::string> actions;
  std::vector<Message> messages;
  std::vector<std::function<void()>> blocking_tasks;
  std::vector<std::function<void(std::stop_token)>> async_tasks;
  std::optional<int> exit_code;
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<update::UpdateState> update;
};

class RecordingShell final : public shell::Shell {
 public:
  class Sink final : public dispatch::EventSink {
   public:
    Result<void> send(std::optional<std::string_view>, std::string_view,
                      std::string_view) override {
      return {};
    }
  };

  void register_service(shell::ShellService service) override {
    static constexpr const char* kNames[] = {"single-instance", "opener", "dialogs", "updater",
                                             "global-shortcuts"};
    record(std::string("service:") + kNames[static_cast<int>(service.kind)]);
    services.push_back(std::move(service));
  }
  void manage_app_state(std::shared_ptr<state::AppState> state) override {
    record("manage:app-state");
    app.state = std::move(state);
  }
  void manage_update_state(std::shared_ptr<update::UpdateState> state) override {
    record("manage:update-state");
    app.update = std::move(state);
  }
  void set_setup_step(shell::SetupStep step) override {
    record("setup-step");
    setup_step = std::move(step);
  }
  void set_window_event_handler(shell::WindowEventHandler handler) override {
    record("window-events");
    window_events = std::move(handler);
  }
  void set_command_handler(shell::InvokeHandler handler) override {
    record("command-handler");
    commands = std::move(handler);
  }
  dispatch::EventSink& event_sink() override { return sink; }

  // Creates the configured windows, runs the setup step, lets the teacher close any message and
  // ends with the requested exit code (0 without a request).
  Result<int> run(const shell::ShellConfiguration& config) override {
    record("run");
    configuration = config;
    if (build_failure) return fail(*build_failure);
    for (const auto& window : config.windows) app.windows[window.label].title = window.title;
    if (setup_step) setup_step(app);
    app.close_messages();
    return app.exit_code.value_or(0);
  }

  std::vector<std::string> calls;
  std::vector<std::chrono::steady_clock::time_point> call_times;
  std::function<void(const std::string&)> on_call;  // runs at each call, before it is recorded
  std::vector<shell::ShellService> services;
  shell::SetupStep setup_step;
  shell::WindowEventHandler window_events;
  shell::InvokeHandler commands;
  std::optional<shell::ShellConfiguration> configuration;
  std::optional<std::string> build_failure;
  RecordingApp app;
  Sink sink;

 private:
  void record(std::string call) {
    if (on_call) on_call(call);
    calls.push_back(std::move(call));
    call_times.push_back(std::chrono::steady_clock::now());
  }
};

}  // namespace mireudam::testing
