#include "aisetup/internal/setup_flow_queue.h"

#include <utility>

namespace mireudam::ai::setup {
namespace {

constexpr auto kOutputGrace = std::chrono::seconds(3);

}  // namespace

void FlowQueue::push(FlowEvent event) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
  }
  ready_.notify_all();
}

std::optional<FlowEvent> FlowQueue::wait(std::stop_token stop,
                                         std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mu_);
  if (!ready_.wait_until(lock, stop, until, [this] { return !events_.empty(); })) {
    return std::nullopt;
  }
  FlowEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

ProgramFeed::ProgramFeed(SetupChild child, FlowQueue& queue, int attempt)
    : child_(std::move(child)) {
  reader_ = std::thread([this, &queue, attempt] {
    while (auto chunk = child_.output().receive()) {
      queue.push(FlowEvent{FlowEvent::Kind::kOutput, attempt, std::move(*chunk), {}});
    }
    queue.push(FlowEvent{FlowEvent::Kind::kOutputEnd, attempt, {}, {}});
    std::lock_guard lock(mu_);
    output_ended_ = true;
    read_all_.notify_all();
  });
  waiter_ = std::thread([this, &queue, attempt] {
    if (auto exit = child_.wait_exit()) {
      queue.push(FlowEvent{FlowEvent::Kind::kExit, attempt, {}, std::move(*exit)});
    }
  });
}

ProgramFeed::~ProgramFeed() {
  child_.kill();
  waiter_.join();
  // The output read before the pipes closed still goes into the queue; only a descendant that
  // keeps the pipes open after the program ended (a login's helper) is not waited for long.
  {
    std::unique_lock lock(mu_);
    read_all_.wait_for(lock, kOutputGrace, [this] { return output_ended_; });
  }
  child_.output().stop();
  reader_.join();
}

}  // namespace mireudam::ai::setup
