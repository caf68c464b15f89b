/*
 * Exercises reading a conversation's memory, replacing its rules and turning a missing masked text
 * into an error. The store tests seed a conversation with put_chat, call the function under test,
 * and compare its result with the record that stored() reads back. A rule save replaces the whole
 * list but leaves the other memory fields alone, and a failed save must change neither the file
 * nor the store.
 */
#include "chat/chat_memory.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "chat/chat_jobs.h"
#include "support/store_fixture.h"

namespace mireudam::chat {
namespace {

using storage::ChatMemory;
using storage::ChatTarget;
using storage::Conversation;
using Op = platform::FaultInjectingFileSystem::Operation;

class ChatMemoryTest : public storage::test::StoreFixture {
 protected:
  void SetUp() override { store_ = load(); }

  // The write lock lasts until the function returns, so the call under test can take the lock
  // itself afterwards. A null memory stores a conversation that has none.
  void put_chat(const std::string& id, std::optional<ChatMemory> memory) {
    Conversation record;
    record.meta = storage::test::meta_of(id);
    record.memory = std::move(memory);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), record));
  }

  // Returns a copy made under the read lock, so it does not follow later saves; call it again to
  // see them. An unknown id throws from at().
  Conversation stored(const std::string& id) {
    auto locked = store_->read();
    return locked->conversations.at(id);
  }

  std::unique_ptr<storage::RecordStore> store_;
};

TEST_F(ChatMemoryTest, MissingConversationOrMemoryReadsAsTheEmptyMemory) {
  put_chat("BARE", std::nullopt);
  put_chat("KEPT", ChatMemory{"요약", "m1", {"존댓말"}, std::nullopt, true});
  EXPECT_EQ(chat_memory_of(*store_, ChatTarget::general("NOTHING")), ChatMemory{});
  EXPECT_EQ(chat_memory_of(*store_, ChatTarget::general("BARE")), ChatMemory{});
  // This target carries no chat id at all, and that too reads as the empty memory instead of an
  // error.
  EXPECT_EQ(chat_memory_of(*store_, ChatTarget::student("S404")), ChatMemory{});
  EXPECT_EQ(chat_memory_of(*store_, ChatTarget::general("KEPT")).rules,
            std::vector<std::string>{"존댓말"});
  EXPECT_EQ(storage::chat_memory_json(ChatMemory{}).dump(), R"({"summary":"","rules":[]})");
}

TEST_F(ChatMemoryTest, RulesAreCleanedAndTheRestOfTheMemoryKept) {
  put_chat("C1", ChatMemory{"요약", "m1", {"옛 규칙"}, "m2", true});
  const std::uint64_t rev = stored("C1").meta.rev;
  // A job of the conversation does not block the rule save.
  ChatJobRegistry registry;
  auto job = registry.begin(chat_conversation_key(ChatTarget::general("C1")));
  ASSERT_TRUE(job);

  // One character over the 200 that are kept, so the cut shows up as exactly one missing "x".
  const std::string long_rule(201, 'x');
  auto saved =
      save_chat_rules(*store_, ChatTarget::general("C1"), {"  a  ", "   ", long_rule, "b"});
  ASSERT_TRUE(saved) << saved.error().message;
  // From the four rules given, "  a  " is trimmed to "a", the blank one is dropped, the long one
  // is cut to 200 and "b" stays, in the same order. The old rule is gone, while the summary and
  // the other fields are unchanged.
  const ChatMemory expected{"요약", "m1", {"a", std::string(200, 'x'), "b"}, "m2", true};
  EXPECT_EQ(*saved, expected);
  EXPECT_EQ(stored("C1").memory, expected);
  EXPECT_EQ(stored("C1").meta.rev, rev + 1);

  // An empty list clears the rules but does not remove the memory, so the summary survives.
  ASSERT_TRUE(save_chat_rules(*store_, ChatTarget::general("C1"), {}));
  EXPECT_TRUE(stored("C1").memory->rules.empty());
  EXPECT_EQ(stored("C1").memory->summary, "요약");

  // A conversation without a memory gets an empty, unmasked one with the rules.
  put_chat("C2", std::nullopt);
  auto created = save_chat_rules(*store_, ChatTarget::general("C2"), {"규칙"});
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, (ChatMemory{"", std::nullopt, {"규칙"}, std::nullopt, false}));
}

TEST_F(ChatMemoryTest, RuleSaveRefusesWithoutAConversationAndReportsAFailedSave) {
  auto missing = save_chat_rules(*store_, ChatTarget::general("NONE"), {"a"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                               "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다."));
  EXPECT_FALSE(exists("chats/NONE.json"));

  put_chat("C1", std::nullopt);
  const std::string before = read_file("chats/C1.json");
  // The fault is injected only after put_chat has written the file, so it hits the rule save and
  // not the setup.
  files_.inject_failure(Op::kWrite, ENOSPC);
  auto failed = save_chat_rules(*store_, ChatTarget::general("C1"), {"a"});
  // Lifts the fault before the checks, which read the file again.
  files_.clear();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ai::AiErrorCode::kUnknown);
  EXPECT_NE(failed.error().message.find("저장하지 못했습니다"), std::string::npos);
  EXPECT_EQ(read_file("chats/C1.json"), before);
  // The store in memory must not keep rules that never reached the disk.
  EXPECT_FALSE(stored("C1").memory);
}

TEST(MaskingResultTest, AMissingTextIsADeidFailure) {
  EXPECT_EQ(*masking_result_or_error("가린 글"), "가린 글");
  // A missing text comes back as an error with the code kDeidFailed, unlike the refused rule
  // saves, which carry kUnknown.
  auto missing = masking_result_or_error(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            ai::plain_ai_error(ai::AiErrorCode::kDeidFailed, "이름 가리기 결과가 없습니다."));
}

}  // namespace
}  // namespace mireudam::chat
