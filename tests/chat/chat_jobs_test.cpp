/*
 * Checks how chat job keys are spelled and how the registry lets one job at a time hold a key. A
 * successful begin returns a guard, and the key stays taken for as long as that guard lives.
 * Cancelling only raises the stop request on the guard's token; it is dropping the guard that
 * frees the key. The key tests come first because the registry's scope lookup depends on where the
 * "#" stands in a key.
 */
#include "chat/chat_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mireudam::chat {
namespace {

using storage::ChatTarget;

TEST(ChatJobKeyTest, BuildsTheKeysThePageBuilds) {
  struct Case {
    const char* name;
    std::string key;
    std::string expected;
  };
  // A class follows "@" and a chat id follows "#", and each sign disappears with its part. A
  // general chat has its id as the scope itself, so nothing is left to put after a "#". The memory
  // key puts its prefix before the full conversation key, chat id included.
  const Case kCases[] = {
      {"subject class conversation", chat_conversation_key(ChatTarget::student("S1", "C1", "X1")),
       "student:S1@C1#X1"},
      {"homeroom conversation", chat_conversation_key(ChatTarget::student("S1", {}, "X2")),
       "student:S1#X2"},
      {"room conversation", chat_conversation_key(ChatTarget::room("C1", "X3")), "room:C1#X3"},
      {"general never gets #", chat_conversation_key(ChatTarget::general("X4")), "general:X4"},
      {"no chat id", chat_conversation_key(ChatTarget::student("S1", "C1")), "student:S1@C1"},
      {"memory", chat_memory_key(ChatTarget::student("S1", "C1", "X1")), "memory:student:S1@C1#X1"},
      {"material", chat_material_key("M1"), "material:M1"},
      {"ids as they stand", chat_scope_key(ChatTarget::student(" S1", "c1")), "student: S1@c1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key, c.expected);
  }
  EXPECT_EQ(chat_target_chat_id(ChatTarget::room("C1")), std::nullopt);
  EXPECT_EQ(chat_target_chat_id(ChatTarget::general("X4")), "X4");
}

TEST(ChatJobKeyTest, RunningIsExactAndTheScopeLookupStopsAtTheHash) {
  ChatJobRegistry registry;
  auto subject = registry.begin("student:S1@C1#X1");
  auto homeroom = registry.begin("student:S1#X2");
  ASSERT_TRUE(subject);
  ASSERT_TRUE(homeroom);
  EXPECT_TRUE(registry.running("student:S1@C1#X1"));
  EXPECT_FALSE(registry.running("student:S1@C1"));
  EXPECT_TRUE(registry.scope_running("student:S1"));  // student:S1#X2
  EXPECT_TRUE(registry.scope_running("student:S1@C1"));
  // "student:S" begins both registered keys, but the next character is "1" and not "#", so a plain
  // prefix match would wrongly succeed here.
  EXPECT_FALSE(registry.scope_running("student:S"));
  EXPECT_FALSE(registry.scope_running("room:C1"));
  { auto moved = std::move(*homeroom); }
  EXPECT_FALSE(registry.scope_running("student:S1"));  // student:S1@C1#X1 is another scope
}

TEST(ChatJobRegistryTest, OneKeyOneJobAtATime) {
  ChatJobRegistry registry;
  constexpr int kThreads = 16;
  // Holds the threads back until all 16 exist, so that their begin calls really compete.
  std::latch start(kThreads);
  std::latch tried(kThreads);
  // Sized beforehand, so each thread writes only its own slot and needs no lock. The results
  // outlive the threads, which keeps the winner's guard alive until the guards are counted.
  std::vector<std::optional<Result<ChatJobGuard, ai::AiError>>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i].emplace(registry.begin("general:X"));
      tried.arrive_and_wait();  // every guard is kept until all have tried
    });
  }
  for (std::thread& thread : threads) thread.join();
  int guards = 0;
  for (auto& result : results) {
    if (*result) {
      ++guards;
      continue;
    }
    EXPECT_EQ(result->error(),
              ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::string(kChatJobBusy)));
  }
  EXPECT_EQ(guards, 1);
}

TEST(ChatJobRegistryTest, CancelStopsTheJobButKeepsTheKeyUntilTheGuardDrops) {
  ChatJobRegistry registry;
  // An optional lets the test drop the guard at a chosen point with reset(), while the moved-from
  // result dies at the end of the inner block.
  std::optional<ChatJobGuard> guard;
  {
    auto begun = registry.begin("general:X");
    ASSERT_TRUE(begun);
    guard.emplace(std::move(*begun));
  }
  const std::stop_token token = guard->token();
  registry.cancel("general:X");
  EXPECT_TRUE(token.stop_requested());
  // The cancelled job may still be winding down, so its key must not go to a second job yet.
  EXPECT_FALSE(registry.begin("general:X"));
  guard.reset();
  auto again = registry.begin("general:X");
  ASSERT_TRUE(again);
  // The new job needs a stop state of its own; reusing the old one would start it already
  // cancelled.
  EXPECT_FALSE(again->token().stop_requested());

  // A key never registered: nothing happens and nothing is registered.
  registry.cancel("general:NEVER");
  EXPECT_FALSE(registry.running("general:NEVER"));
}

TEST(ChatJobRegistryTest, GuardsEndTheirJobOnceOnEveryWayOut) {
  ChatJobRegistry registry;
  try {
    auto guard = registry.begin("room:C1#X3");
    ASSERT_TRUE(guard);
    // Unwinding destroys the guard before the handler is entered, so the key is free by the check
    // after it.
    throw std::runtime_error("job failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(registry.running("room:C1#X3"));

  // A moved guard: the new holder ends the job, the old one ends nothing (not a later job).
  auto first = registry.begin("room:C1#X3");
  ASSERT_TRUE(first);
  std::optional<ChatJobGuard> holder(std::move(*first));
  holder.reset();
  // The same key is taken again on purpose: if the moved-from guard still released its key, this
  // later job would vanish from the registry.
  auto second = registry.begin("room:C1#X3");
  ASSERT_TRUE(second);
  { auto stale = std::move(*first); }  // dropping a moved-from guard
  EXPECT_TRUE(registry.running("room:C1#X3"));
}

TEST(ChatJobRegistryTest, MemoryAndConversationJobsOfOneConversationRunSideBySide) {
  ChatJobRegistry registry;
  const ChatTarget target = ChatTarget::student("S1", "C1", "X1");
  // The two keys differ only in the "memory:" prefix, which is enough for both to begin and for a
  // cancel to reach just one of them.
  auto turn = registry.begin(chat_conversation_key(target));
  auto memory = registry.begin(chat_memory_key(target));
  ASSERT_TRUE(turn);
  ASSERT_TRUE(memory);
  registry.cancel(chat_memory_key(target));
  EXPECT_TRUE(memory->token().stop_requested());
  EXPECT_FALSE(turn->token().stop_requested());
}

}  // namespace
}  // namespace mireudam::chat
