#include "mcp/call_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/wake_word.h"

namespace mireudam::mcp {

// How often a wait looks whether its peer went away (and, as a safety net, at `stop`).
constexpr auto kAbandonCheck = std::chrono::milliseconds(50);
// How long a connection whose call is the only one queued keeps looking for its reply before it
// sleeps: the run usually answers within this time, and a thread still running needs no wake-up.
// A call behind others sleeps at once (its reply is further off, and the run needs the cores).
constexpr auto kReplySpin = std::chrono::microseconds(150);

namespace internal {

// The reply word's states.
constexpr std::uint32_t kPending = 0;
constexpr std::uint32_t kWaiterSleeps = 1;
constexpr std::uint32_t kFinished = 2;

struct ReplyState {
  std::atomic<std::uint32_t> word{kPending};
  std::atomic<bool> claimed{false};  // the first answer or drop wins
  bool spin_first = false;           // set by the push, read by the waiter on the same thread
  // Written once by the winner before `word` becomes kFinished; read by the waiter after.
  std::optional<ToolReply> reply;
};

struct QueueState {
  explicit QueueState(std::size_t size) : capacity(size), ring(size) {}
  const std::size_t capacity;
  // Bumped after every push and at close; the receiver sleeps on it.
  std::atomic<std::uint32_t> changes{0};
  std::atomic<std::uint32_t> receiver_sleeps{0};
  std::mutex mu;
  std::condition_variable_any room_made;  // senders waiting for room
  // Guarded by mu
  std::vector<std::optional<ToolCall>> ring;
  std::size_t head = 0;
  std::size_t count = 0;
  std::size_t room_waiters = 0;
  bool closed = false;
  std::shared_ptr<const std::function<void()>> wake;
};

}  // namespace internal

namespace {

using internal::kFinished;
using internal::kPending;
using internal::kWaiterSleeps;

void finish_slot(internal::ReplyState& state, std::optional<ToolReply> reply) {
  if (state.claimed.exchange(true, std::memory_order_acq_rel)) return;
  state.reply = std::move(reply);
  if (state.word.exchange(kFinished, std::memory_order_acq_rel) == kWaiterSleeps) {
    platform::wake_word(state.word);
  }
}

// Waits until the slot is finished, `stop` fires or `abandoned` says so; true when finished.
bool wait_finished(internal::ReplyState& state, std::stop_token stop,
                   const AbandonedCheck& abandoned) {
  const auto finished = [&] { return state.word.load(std::memory_order_acquire) == kFinished; };
  if (state.spin_first) {
    const auto spin_until = std::chrono::steady_clock::now() + kReplySpin;
    do {
      if (finished()) return true;
    } while (std::chrono::steady_clock::now() < spin_until);
  }
  std::stop_callback wake_at_stop(stop, [&state] { platform::wake_word(state.word); });
  for (;;) {
    std::uint32_t seen = state.word.load(std::memory_order_acquire);
    if (seen == kFinished) return true;
    if (stop.stop_requested()) return false;
    if (seen == kPending &&
        !state.word.compare_exchange_strong(seen, kWaiterSleeps, std::memory_order_acq_rel)) {
      continue;  // finished meanwhile
    }
    platform::wait_on_word(state.word, kWaiterSleeps, kAbandonCheck);
    if (finished()) return true;
    if (abandoned && abandoned()) return finished();
  }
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

void announce_change(internal::QueueState& state) {
  state.changes.fetch_add(1, std::memory_order_seq_cst);
  if (state.receiver_sleeps.load(std::memory_order_seq_cst) != 0) {
    platform::wake_word(state.changes);
  }
}

// The oldest call, under the lock; none when the queue is empty. Tells whether a sender waits
// for the room it made.
std::optional<ToolCall> pop_locked(internal::QueueState& state, bool& sender_waits) {
  if (state.count == 0) return std::nullopt;
  std::optional<ToolCall> call = std::move(state.ring[state.head]);
  state.ring[state.head].reset();
  state.head = (state.head + 1) % state.capacity;
  --state.count;
  sender_waits = state.room_waiters > 0;
  return call;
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
  if (!wait_finished(*state_, std::move(stop), abandoned)) return std::nullopt;
  if (!state_->reply) declined = true;
  return std::move(state_->reply);
}

std::pair<ReplySlot, ReplyWait> make_reply_slot() {
  auto state = std::make_shared<internal::ReplyState>();
  return {ReplySlot(state), ReplyWait(state)};
}

PushOutcome CallSender::push(ToolCall call, std::stop_token stop,
                             const AbandonedCheck& abandoned) const {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::unique_lock lock(state_->mu);
    const auto room = [&] { return state_->closed || state_->count < state_->capacity; };
    if (!room()) {
      ++state_->room_waiters;
      const bool got = wait_watching(state_->room_made, lock, stop, abandoned, room);
      --state_->room_waiters;
      if (!got) return PushOutcome::kAbandoned;
    }
    if (state_->closed) return PushOutcome::kClosed;
    if (call.reply.state_) call.reply.state_->spin_first = state_->count == 0;
    state_->ring[(state_->head + state_->count) % state_->capacity].emplace(std::move(call));
    ++state_->count;
    wake = state_->wake;
  }
  announce_change(*state_);
  if (wake && *wake) (*wake)();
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
  bool sender_waits = false;
  {
    std::lock_guard lock(state_->mu);
    call = pop_locked(*state_, sender_waits);
  }
  if (sender_waits) state_->room_made.notify_all();
  return call;
}

std::optional<ToolCall> CallReceiver::take(std::stop_token stop) {
  std::optional<std::stop_callback<std::function<void()>>> wake_at_stop;
  for (;;) {
    const std::uint32_t seen = state_->changes.load(std::memory_order_seq_cst);
    {
      std::optional<ToolCall> call;
      bool sender_waits = false;
      {
        std::lock_guard lock(state_->mu);
        call = pop_locked(*state_, sender_waits);
        if (!call && state_->closed) return std::nullopt;
      }
      if (call) {
        if (sender_waits) state_->room_made.notify_all();
        return call;
      }
    }
    if (stop.stop_requested()) return std::nullopt;
    if (!wake_at_stop) {
      wake_at_stop.emplace(stop, std::function<void()>(
                                     [state = state_.get()] { platform::wake_word(state->changes); }));
      continue;  // look again: the callback may have run before it was in place
    }
    state_->receiver_sleeps.store(1, std::memory_order_seq_cst);
    if (state_->changes.load(std::memory_order_seq_cst) == seen) {
      platform::wait_on_word(state_->changes, seen, kAbandonCheck);
    }
    state_->receiver_sleeps.store(0, std::memory_order_seq_cst);
  }
}

void CallReceiver::close() {
  std::vector<ToolCall> dropped;
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->closed = true;
    bool ignored = false;
    while (auto call = pop_locked(*state_, ignored)) dropped.push_back(std::move(*call));
    wake = std::move(state_->wake);
  }
  announce_change(*state_);
  state_->room_made.notify_all();
  dropped.clear();  // outside the lock: each dropped slot wakes its connection
  if (wake && *wake) (*wake)();
}

void CallReceiver::set_wake(std::function<void()> wake) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(wake));
  std::lock_guard lock(state_->mu);
  state_->wake = std::move(shared);
}

std::pair<CallSender, CallReceiver> make_call_queue(std::size_t capacity) {
  auto state = std::make_shared<internal::QueueState>(capacity);
  return {CallSender(state), CallReceiver(state)};
}

}  // namespace mireudam::mcp
