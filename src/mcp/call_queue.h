// The link between the tool server and the agent run: a first-in-first-out queue of tool calls
// with room for 16, which any number of connections send into and the run alone takes from, and
// the one-shot reply slot that travels with each call. A slot dropped unanswered, or a queue that
// takes no more calls, is how the run declines; the waiting connection then answers that the work
// has ended.
// Thread rule: thread-safe; a sender per connection, one receiver.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>

namespace mireudam::mcp {

inline constexpr std::size_t kCallQueueCapacity = 16;

// The run's answer to one call.
struct ToolReply {
  std::string text;
  bool is_error = false;
};

namespace internal {
struct ReplyState;
struct QueueState;
}  // namespace internal

// Tells a wait that nobody is there any more (the connection's peer went away). Called now and
// then while waiting; must be cheap.
using AbandonedCheck = std::function<bool()>;

// The sending end of a reply slot, carried by the call: it takes one reply. Dropping it
// unanswered (or answering twice: the second is ignored) declines the call.
class ReplySlot {
 public:
  explicit ReplySlot(std::shared_ptr<internal::ReplyState> state) : state_(std::move(state)) {}
  ~ReplySlot();
  ReplySlot(ReplySlot&&) noexcept = default;
  ReplySlot& operator=(ReplySlot&& other) noexcept;
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  void send(ToolReply reply);

 private:
  friend class CallSender;  // tells the waiting end whether the run is about to answer
  std::shared_ptr<internal::ReplyState> state_;
};

// The waiting end, kept by the connection.
class ReplyWait {
 public:
  explicit ReplyWait(std::shared_ptr<internal::ReplyState> state) : state_(std::move(state)) {}
  // The reply; none when the slot was dropped unanswered, `stop` fired or `abandoned` said so.
  // `declined` tells the first case from the other two.
  std::optional<ToolReply> wait(std::stop_token stop, const AbandonedCheck& abandoned,
                                bool& declined);

 private:
  std::shared_ptr<internal::ReplyState> state_;
};

// A fresh slot and its waiting end.
std::pair<ReplySlot, ReplyWait> make_reply_slot();

// One tools/call handed to the run.
struct ToolCall {
  std::string name;
  nlohmann::json arguments;  // always an object
  ReplySlot reply;
};

enum class PushOutcome {
  kQueued,     // the run will see it
  kClosed,     // the run takes no more calls
  kAbandoned,  // `stop` fired or the peer left while waiting for room: never queued
};

class CallSender {
 public:
  explicit CallSender(std::shared_ptr<internal::QueueState> state) : state_(std::move(state)) {}
  // Waits for room without a time limit, watching `stop` and `abandoned`.
  PushOutcome push(ToolCall call, std::stop_token stop, const AbandonedCheck& abandoned) const;

 private:
  std::shared_ptr<internal::QueueState> state_;
};

// The run's end. Dropping it closes the queue: calls still waiting in it are dropped (their
// connections answer that the work has ended) and later pushes are refused at once.
class CallReceiver {
 public:
  explicit CallReceiver(std::shared_ptr<internal::QueueState> state) : state_(std::move(state)) {}
  ~CallReceiver();
  CallReceiver(CallReceiver&&) noexcept = default;
  CallReceiver& operator=(CallReceiver&& other) noexcept;
  CallReceiver(const CallReceiver&) = delete;
  CallReceiver& operator=(const CallReceiver&) = delete;

  // The oldest call, or none when the queue is empty (or closed).
  std::optional<ToolCall> try_take();
  // Waits for a call; none when `stop` fires or the queue is closed.
  std::optional<ToolCall> take(std::stop_token stop);
  // Takes no more calls; those waiting are dropped.
  void close();
  // Called (on the sender's thread, without a lock held) after every push and at close, so the
  // run can wait on calls and its other sources at once. Must not block.
  void set_wake(std::function<void()> wake);

 private:
  std::shared_ptr<internal::QueueState> state_;
};

// A queue of `capacity` calls.
std::pair<CallSender, CallReceiver> make_call_queue(std::size_t capacity = kCallQueueCapacity);

}  // namespace mireudam::mcp
