// The single queue of a setup flow and the feed that puts a started program into it: its output
// chunks and its exit report, read on two threads of their own and tagged with the attempt they
// belong to, so reports of a program that was replaced can be told apart.
// Thread rule: FlowQueue is thread-safe; a ProgramFeed is owned by the flow's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "aisetup/internal/setup_launcher.h"

namespace mireudam::ai::setup {

struct FlowEvent {
  enum class Kind { kOutput, kOutputEnd, kExit, kWake };
  Kind kind = Kind::kWake;
  int attempt = 0;
  std::string chunk;
  SetupExit exit;
};

class FlowQueue {
 public:
  void push(FlowEvent event);
  // The next event; nothing when `until` passes or `stop` fires first.
  std::optional<FlowEvent> wait(std::stop_token stop, std::chrono::steady_clock::time_point until);

 private:
  std::mutex mu_;
  std::condition_variable_any ready_;
  // Guarded by mu_
  std::deque<FlowEvent> events_;
};

class ProgramFeed {
 public:
  ProgramFeed(SetupChild child, FlowQueue& queue, int attempt);
  // Ends the program unless it has ended, and waits for both reader threads.
  ~ProgramFeed();
  ProgramFeed(const ProgramFeed&) = delete;
  ProgramFeed& operator=(const ProgramFeed&) = delete;

  void kill() const { child_.kill(); }
  SetupChild& child() { return child_; }

 private:
  SetupChild child_;
  std::mutex mu_;
  std::condition_variable read_all_;
  bool output_ended_ = false;  // guarded by mu_
  std::thread reader_;
  std::thread waiter_;
};

}  // namespace mireudam::ai::setup
