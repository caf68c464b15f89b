#include "mcp/call_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace mireudam::mcp {

// How often a wait looks whether its peer went away.
constexpr auto kAbandonCheck = std::chrono::milliseconds(50);

namespace internal {

struct ReplyState {
  std::mutex mu;
  std::condition_variable_any changed;
  // Guarded by mu
  std::optional<ToolReply> reply;
  bool done = false;  // answered or dropped
};

struct QueueState {
  explicit QueueState(std::size_t room) : capacity(room) {}
  const std::size_t capacity;
  std::mutex mu;
  std::condition_variable_any changed;
  // Guarded by mu
  std::deque<ToolCall> calls;
  bool closed = false;
  std::function<void()> wake;
};

}  // namespace internal

namespace {

void finish_slot(internal::ReplyState& state, std::optional<ToolReply> reply) {
  {
    std::lock_guard lock(state.mu);
    if (state.done) return;
    state.done = true;
    state.reply = std::move(reply);
  }
  state.changed.notify_all();
}

// Waits on `cv` until `ready` holds, `stop` fires or `abandoned` says so; true when ready.
template <class Ready>
bool wait_watching(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                   std::stop_token stop, const AbandonedCheck& abandoned, Ready ready) {
  for (;;) {
    if (ready()) return true;
    if (stop.stop_requested()) return false;
    if (abandoned) {
      lock.unlock();
      const bool gone = abandoned();
      lock.lock();
      if (gone) return ready();
      if (cv.wait_for(lock, stop, kAbandonCheck, ready)) return true;
    } else if (cv.wait(lock, stop, ready)) {
      return true;
    }
  }
}

}  // namespace

ReplySlot::~ReplySlot() {
  if (state_) finish_slot(*state_, std::nullopt);
}

ReplySlot& ReplySlot::operator=(ReplySlot&& other) noexcept {
  if (this != &other) {
    if (state_) finish_slot(*state_, std::nullopt);
    state_ = std::move(other.state_);
  }
  return *this;
}

void ReplySlot::send(ToolReply reply) {
  if (state_) finish_slot(*state_, std::move(reply));
}

std::optional<ToolReply> ReplyWait::wait(std::stop_token stop, const AbandonedCheck& abandoned,
                                         bool& declined) {
  declined = false;
  std::unique_lock lock(state_->mu);
  if (!wait_watching(state_->changed, lock, stop, abandoned, [&] { return state_->done; })) {
    return std::nullopt;
  }
  if (!state_->reply) declined = true;
  return std::move(state_->reply);
}

std::pair<ReplySlot, ReplyWait> make_reply_slot() {
  auto state = std::make_shared<internal::ReplyState>();
  return {ReplySlot(state), ReplyWait(state)};
}

PushOutcome CallSender::push(ToolCall call, std::stop_token stop,
                             const AbandonedCheck& abandoned) const {
  std::function<void()> wake;
  {
    std::unique_lock lock(state_->mu);
    const auto room = [&] { return state_->closed || state_->calls.size() < state_->capacity; };
    if (!wait_watching(state_->changed, lock, stop, abandoned, room)) {
      return PushOutcome::kAbandoned;
    }
    if (state_->closed) return PushOutcome::kClosed;
    state_->calls.push_back(std::move(call));
    wake = state_->wake;
  }
  state_->changed.notify_all();
  if (wake) wake();
  return PushOutcome::kQueued;
}

CallReceiver::~CallReceiver() {
  if (state_) close();
}

CallReceiver& CallReceiver::operator=(CallReceiver&& other) noexcept {
  if (this != &other) {
    if (state_) close();
    state_ = std::move(other.state_);
  }
  return *this;
}

std::optional<ToolCall> CallReceiver::try_take() {
  std::optional<ToolCall> call;
  {
    std::lock_guard lock(state_->mu);
    if (state_->calls.empty()) return std::nullopt;
    call.emplace(std::move(state_->calls.front()));
    state_->calls.pop_front();
  }
  state_->changed.notify_all();
  return call;
}

std::optional<ToolCall> CallReceiver::take(std::stop_token stop) {
  std::optional<ToolCall> call;
  {
    std::unique_lock lock(state_->mu);
    const auto ready = [&] { return state_->closed || !state_->calls.empty(); };
    if (!state_->changed.wait(lock, stop, ready) || state_->calls.empty()) return std::nullopt;
    call.emplace(std::move(state_->calls.front()));
    state_->calls.pop_front();
  }
  state_->changed.notify_all();
  return call;
}

void CallReceiver::close() {
  std::deque<ToolCall> dropped;
  std::function<void()> wake;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->closed = true;
    dropped.swap(state_->calls);
    wake = std::move(state_->wake);
  }
  state_->changed.notify_all();
  dropped.clear();  // outside the lock: each dropped slot wakes its connection
  if (wake) wake();
}

void CallReceiver::set_wake(std::function<void()> wake) {
  std::lock_guard lock(state_->mu);
  state_->wake = std::move(wake);
}

std::pair<CallSender, CallReceiver> make_call_queue(std::size_t capacity) {
  auto state = std::make_shared<internal::QueueState>(capacity);
  return {CallSender(state), CallReceiver(state)};
}

}  // namespace mireudam::mcp
