/*
 * Exercises the bounded queue that carries tool calls from a sender to a receiver, and the
 * one-shot slot that carries the reply back. A push blocks while the queue is full, and a take
 * blocks while it is empty; both waits end early on a stop or a close, and a push also gives up
 * when its caller has gone. Real threads with short sleeps put one side to sleep before the other
 * acts. Threads are joined before their results are checked.
 */
#include "mcp/call_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace mireudam::mcp {
namespace {

using std::chrono::milliseconds;

ToolCall call_named(std::string name, ReplySlot slot) {
  return ToolCall{std::move(name), nlohmann::json::object(), std::move(slot)};
}

TEST(CallQueueTest, KeepsOrderAndWaitsForRoom) {
  auto [sender, receiver] = make_call_queue(2);
  std::atomic<int> wakes = 0;
  receiver.set_wake([&] { ++wakes; });
  std::stop_source stop;
  // The reply half of each pair is thrown away at once, which the queue must tolerate, as this
  // test looks only at the order of calls.
  for (const char* name : {"a", "b"}) {
    EXPECT_EQ(sender.push(call_named(name, make_reply_slot().first), stop.get_token(), {}),
              PushOutcome::kQueued);
  }
  std::atomic<bool> third_queued = false;
  std::thread third([&] {
    third_queued = sender.push(call_named("c", make_reply_slot().first), stop.get_token(), {}) ==
                   PushOutcome::kQueued;
  });
  // Gives the third push time to reach its wait. With two calls stored and room for two, it must
  // still be blocked afterwards, until the take below frees a place.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(third_queued);
  EXPECT_EQ(receiver.try_take()->name, "a");
  third.join();
  EXPECT_TRUE(third_queued);
  EXPECT_EQ(receiver.try_take()->name, "b");
  EXPECT_EQ(receiver.try_take()->name, "c");
  EXPECT_FALSE(receiver.try_take());
  // Three calls were stored, so the wake callback ran three times. Taking a call or finding the
  // queue empty must not trigger it.
  EXPECT_EQ(wakes, 3);
}

TEST(CallQueueTest, AWaitForRoomEndsWithStopOrThePeerAndQueuesNothing) {
  auto [sender, receiver] = make_call_queue(1);
  std::stop_source stop;
  ASSERT_EQ(sender.push(call_named("a", make_reply_slot().first), stop.get_token(), {}),
            PushOutcome::kQueued);
  // Atomic because the waiting push reads it from its own thread. The push has to look at it
  // repeatedly while it waits, since setting it signals nobody.
  std::atomic<bool> gone = false;
  std::thread leaving([&] {
    EXPECT_EQ(sender.push(call_named("left", make_reply_slot().first), stop.get_token(),
                          [&] { return gone.load(); }),
              PushOutcome::kAbandoned);
  });
  std::thread stopped([&] {
    EXPECT_EQ(sender.push(call_named("stopped", make_reply_slot().first), stop.get_token(), {}),
              PushOutcome::kAbandoned);
  });
  std::this_thread::sleep_for(milliseconds(100));
  gone = true;
  stop.request_stop();
  leaving.join();
  stopped.join();
  // Only the first call may be left. An abandoned push must not slip its call in when this take
  // makes room.
  EXPECT_EQ(receiver.try_take()->name, "a");
  EXPECT_FALSE(receiver.try_take());
}

TEST(CallQueueTest, ClosingDropsWaitingCallsAndRefusesNewOnes) {
  auto [sender, receiver] = make_call_queue(4);
  auto [slot, reply] = make_reply_slot();
  std::stop_source stop;
  ASSERT_EQ(sender.push(call_named("a", std::move(slot)), stop.get_token(), {}),
            PushOutcome::kQueued);
  // Closing destroys the waiting call together with its slot, so the waiter learns that no answer
  // will come. It gets no reply and the declined flag is set, though no stop was requested.
  receiver.close();
  bool declined = false;
  EXPECT_FALSE(reply.wait(stop.get_token(), {}, declined));
  EXPECT_TRUE(declined);
  EXPECT_EQ(sender.push(call_named("b", make_reply_slot().first), stop.get_token(), {}),
            PushOutcome::kClosed);
  // The stop source is still quiet here, so the take has to return because of the close and not
  // wait for a call.
  EXPECT_FALSE(receiver.take(stop.get_token()));
}

// The receiver sleeps while the queue is empty: a later push, a close and a stop each wake it.
TEST(CallQueueTest, ASleepingTakeWakesForAPushACloseAndAStop) {
  using Clock = std::chrono::steady_clock;
  std::stop_source stop;
  {
    auto [sender, receiver] = make_call_queue();
    // The thread works on its own copy of the sender, which shows that copies feed the same queue.
    std::thread pusher([&, s = sender] {
      std::this_thread::sleep_for(milliseconds(100));
      EXPECT_EQ(s.push(call_named("late", make_reply_slot().first), stop.get_token(), {}),
                PushOutcome::kQueued);
    });
    const auto call = receiver.take(stop.get_token());
    pusher.join();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "late");
  }
  {
    auto [sender, receiver] = make_call_queue();
    std::thread closer([&] {
      std::this_thread::sleep_for(milliseconds(100));
      receiver.close();
    });
    std::optional<ToolCall> call;
    std::thread taker([&] { call = receiver.take(stop.get_token()); });
    closer.join();
    // The variable is written in the taker thread, so it may be read only after this join.
    taker.join();
    EXPECT_FALSE(call);
  }
  {
    auto [sender, receiver] = make_call_queue();
    std::stop_source ending;
    std::thread stopper([&] {
      std::this_thread::sleep_for(milliseconds(100));
      ending.request_stop();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(receiver.take(ending.get_token()));
    // The upper bound is generous compared with the 100 ms delay, yet it fails if the take notices
    // the stop late.
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    stopper.join();
  }
}

TEST(ReplySlotTest, TakesOneReplyAndTellsADropFromAStop) {
  std::stop_source stop;
  {
    auto [slot, reply] = make_reply_slot();
    // The slot is moved into the thread, and the lambda is mutable because a captured object would
    // otherwise be const.
    std::thread answer([s = std::move(slot)]() mutable {
      s.send(ToolReply{"첫 답", true});
      // The second reply must vanish silently: the waiter sees the first text and its error flag.
      s.send(ToolReply{"둘째 답", false});
    });
    bool declined = true;
    const auto got = reply.wait(stop.get_token(), {}, declined);
    answer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "첫 답");
    EXPECT_TRUE(got->is_error);
    EXPECT_FALSE(declined);
  }
  {
    auto [slot, reply] = make_reply_slot();
    std::stop_source ending;
    std::thread stopper([&] {
      std::this_thread::sleep_for(milliseconds(100));
      ending.request_stop();
    });
    // Starts as true so that the wait has to clear it. A stop gives no reply either, and this flag
    // is what tells it from a dropped slot.
    bool declined = true;
    EXPECT_FALSE(reply.wait(ending.get_token(), {}, declined));
    EXPECT_FALSE(declined);
    stopper.join();
  }
}

}  // namespace
}  // namespace mireudam::mcp
