// chat_compact through the command harness: one compaction and what it sends and stores, what
// each answer changes, the refusals, a failed save, and compactions that overlap a rules save, a
// deletion, a second compaction or a turn of the same conversation.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "chat/chat_compact_fixture.h"

namespace mireudam::chat::test {
namespace {

using Op = platform::FaultInjectingFileSystem::Operation;

// Fourteen turns with no memory yet: the ten newest stay out of the summary, so T1 to T4 are
// folded, while the rules window reads T1 to T14. The cards J4, J8 and J12 lie between the turns
// but appear in neither window and do not count towards the four.
TEST_F(ChatCompactTest, AFourteenTurnStudentChatFoldsItsFirstFourTurnsInOneQuietRequest) {
  use_server();
  const std::vector<ChatMessage> messages = plain_turns(14);
  put_chat(kChat, "S1", std::nullopt, messages);
  const std::uint64_t rev = stored(kChat).meta.rev;
  // Answer shaped to need tidying: the padding is trimmed and the 1,300 characters are cut to
  // 1,200, and the rule loses its leading "- ". The expected memory further down holds the tidied
  // forms.
  answer_memory({{"summary", "  " + std::string(1300, 'a') + " "}, {"rules", {"- 문장 끝은 ~함"}}});

  const auto reply = compact(student_target());
  ASSERT_TRUE(reply.ok()) << reply.json();
  EXPECT_EQ(testing::reply_value(reply), true);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const SentTexts sent = sent_texts(requests[0]);
  EXPECT_EQ(sent.system, fixture_text("memory_system_prompt.txt"));
  EXPECT_EQ(text::count_chars(sent.system), 528u);
  // The output rules at the end of the user text carry a six-character nonce that the test has to
  // read back from the request. The marker prefix is 13 characters long, hence begin + 13 below;
  // with the nonce known, the whole user text can be rebuilt and compared exactly instead of in
  // fragments.
  const std::size_t begin = sent.user.rfind("<<<MRD:BEGIN:");
  ASSERT_NE(begin, std::string::npos);
  const std::string expected =
      "[지금까지의 요약]\n- 없음\n\n[지금의 작성 기준]\n\n\n[요약에 더할 대화]\n" +
      history_of(messages, 1, 4) + "\n\n[작성 기준을 찾을 대화]\n" + history_of(messages, 1, 14);
  EXPECT_EQ(sent.user, ai::append_output_rules(expected, sent.user.substr(begin + 13, 6)));

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("status"), "prepared");
  EXPECT_EQ(lines[1].at("status"), "completed");
  for (const json& line : lines) {
    EXPECT_EQ(line.at("templateId"), "workbench.memory");
    EXPECT_EQ(line.at("sectionKey"), "chat");
    EXPECT_EQ(line.at("studentId"), "S1");
  }
  EXPECT_TRUE(progress().empty());

  const storage::Conversation after = stored(kChat);
  // A single step of the revision shows that the compaction saved the conversation once, with
  // summary, rules and both positions in the same write.
  EXPECT_EQ(after.meta.rev, rev + 1);
  const ChatMemory expected_memory{std::string(1200, 'a'), "T4", {"문장 끝은 ~함"}, "T14", false};
  EXPECT_EQ(after.memory, expected_memory);
  EXPECT_FALSE(jobs().running("memory:student:S1#" + std::string(kChat)));

  // Three more turns: nothing to fold yet and too few new turns for rules.
  std::vector<ChatMessage> longer = plain_turns(17);
  // The stored memory is passed back in, so counting resumes after T4 and T14 rather than from the
  // start. Of T5 to T17 the ten newest stay out, which leaves three to fold, one short of the four
  // that were folded above; T15 to T17 are the three new turns for rules.
  put_chat(kChat, "S1", std::nullopt, longer, after.memory);
  const auto nothing = compact(student_target());
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(testing::reply_value(nothing), false);
  EXPECT_EQ(server_.request_count(), 1u);
}

// What each answer does to a stored memory {summary "옛 요약" through T2, rules ["옛 규칙"] through
// T3} of an 18-turn general conversation (4 turns to fold).
TEST_F(ChatCompactTest, TheAnswerReplacesOnlyWhatItReallyCarries) {
  use_server();
  const ChatMemory old{"옛 요약", "T2", {"옛 규칙"}, "T3", false};
  std::vector<std::string> fifteen;
  for (int i = 1; i <= 15; ++i) fifteen.push_back("규칙 " + std::to_string(i));
  std::vector<std::string> twelve(fifteen.begin(), fifteen.begin() + 12);
  // The expected value is the entire memory, so each case also checks the fields its answer must
  // leave alone. With 18 turns the summary position moves to T8 (18 less the ten newest) and the
  // rules position to T18; an empty summary holds the first at T2 without stopping the second.
  struct Case {
    const char* name;
    json answer;
    ChatMemory stored;
  };
  const Case kCases[] = {
      {"an empty rule list clears the rules",
       {{"summary", "새 요약"}, {"rules", json::array()}},
       {"새 요약", "T8", {}, "T18", false}},
      {"no rules keep the old ones and still move rulesThrough",
       {{"summary", "새 요약"}},
       {"새 요약", "T8", {"옛 규칙"}, "T18", false}},
      {"rules that are no array keep the old ones",
       {{"summary", "새 요약"}, {"rules", "규칙"}},
       {"새 요약", "T8", {"옛 규칙"}, "T18", false}},
      {"an empty summary keeps the old one and summaryThrough",
       {{"summary", "  "}, {"rules", {"새 규칙"}}},
       {"옛 요약", "T2", {"새 규칙"}, "T18", false}},
      {"15 usable rules keep 12, marks and blanks dropped",
       {{"summary", 3},
        {"rules",
         [&] {
           // Three unusable entries stand ahead of the fifteen good ones. They have to be dropped
           // before the limit of 12 is applied: cutting first would leave 12 - 3 = 9 rules. The
           // summary of this case is the number 3, which is stored as the text "3".
           json rules = json::array({"  ", "·", json::object()});
           for (const std::string& rule : fifteen) rules.push_back("* " + rule);
           return rules;
         }()}},
       {"3", "T8", twelve, "T18", false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Saving the conversation again resets the memory for each case. The case before has moved the
    // positions on to T18, and without the reset there would be no new turns to read and the reply
    // would be false.
    put_chat(kGeneralChat, std::nullopt, std::nullopt, plain_turns(18), old);
    server_.answer(testing::FakeRoute::kGenerate, memory_answer(c.answer));
    const auto reply = compact({{"kind", "general"}, {"chatId", kGeneralChat}});
    ASSERT_TRUE(reply.ok()) << reply.json();
    EXPECT_EQ(testing::reply_value(reply), true);
    EXPECT_EQ(stored(kGeneralChat).memory, c.stored);
  }
}

TEST_F(ChatCompactTest, NothingToCompactOrNoConversationAnswersFalseWithoutAnyRequest) {
  use_server();
  put_chat(kChat, "S1", std::nullopt, plain_turns(5));
  // Three ways to have no work: five turns, fewer than the ten that stay out of a summary; a
  // student without a conversation; and a chat id that was not saved. They answer false, not an
  // error, and leave no log line.
  for (const json& target : {student_target(), json{{"kind", "student"}, {"studentId", "S3"}},
                             json{{"kind", "general"}, {"chatId", kGeneralChat}}}) {
    const auto reply = compact(target);
    ASSERT_TRUE(reply.ok()) << reply.json();
    EXPECT_EQ(testing::reply_value(reply), false) << target;
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(ChatCompactTest, RefusalsLeaveTheMemoryAlone) {
  use_server();
  answer_memory({{"summary", "새 요약"}});
  // Both positions are empty, so each of these 14-turn conversations has turns due. A refusal
  // therefore cannot be confused with the plain false of a conversation that has nothing to
  // compact.
  const ChatMemory old{"옛 요약", std::nullopt, {"옛 규칙"}, std::nullopt, false};
  // A student gone since the conversation was saved, a class gone, the gate's scope refusal.
  put_chat(kChat, "S6", std::nullopt, plain_turns(14), old);
  put_chat(kRoomChat, std::nullopt, "H9", plain_turns(14), old);
  const auto gone_student =
      refused("chat_compact", {{"target", {{"kind", "student"}, {"studentId", "S6"}}}});
  EXPECT_EQ(gone_student.at("code"), "UNKNOWN");
  EXPECT_EQ(gone_student.at("message"),
            "학생을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_EQ(gone_student.at("retryable"), false);
  const auto gone_class =
      refused("chat_compact", {{"target", {{"kind", "room"}, {"classId", "H9"}}}});
  EXPECT_EQ(gone_class.at("message"), "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  // A text that cannot be masked: nothing is sent.
  std::vector<ChatMessage> unmaskable = plain_turns(14);
  // T1 lies in the fold window T1 to T4 as well as in the rules window, so the compaction cannot
  // avoid this text. In a student conversation that refuses the whole request, whereas a general
  // one hides such a line and goes on.
  unmaskable[0].text = kUnmaskable;
  put_chat(kOtherChat, "S1", std::nullopt, unmaskable, old);
  const auto unmasked =
      refused("chat_compact",
              {{"target", {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kOtherChat}}}});
  EXPECT_EQ(unmasked.at("code"), "DEID_FAILED");
  // Switched off last, because the setting stays in force for the rest of the test and the
  // refusals above are meant to be reached with the scope still open.
  change_settings([](storage::Settings& s) { s.ai.scope = storage::AiScope::kOff; });
  put_chat(kGeneralChat, std::nullopt, std::nullopt, plain_turns(14), old);
  const auto off =
      refused("chat_compact", {{"target", {{"kind", "general"}, {"chatId", kGeneralChat}}}});
  EXPECT_EQ(off.at("code"), "SCOPE_DENIED");
  EXPECT_EQ(server_.request_count(), 0u);
  for (const char* id : {kChat, kRoomChat, kGeneralChat, kOtherChat}) {
    EXPECT_EQ(stored(id).memory, old) << id;
  }
  // Every refusal ended its job.
  EXPECT_FALSE(jobs().scope_running("memory:general:" + std::string(kGeneralChat)));
}

TEST_F(ChatCompactTest, AFailedSaveReportsTheStoreSentenceAndKeepsTheFile) {
  use_server();
  answer_memory({{"summary", "새 요약"}});
  put_chat(kChat, "S1", std::nullopt, plain_turns(14));
  const std::filesystem::path file = harness_->root() / "chats" / (std::string(kChat) + ".json");
  std::ifstream before_in(file, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(before_in)), {});
  CompactionHooks hooks;
  // The disk-full error is armed in the hook, once the answer is in, so that it strikes the save
  // of the memory and not an earlier step. This is why the test calls the compaction directly: the
  // command takes no hooks.
  hooks.before_store = [&] { harness_->files().inject_failure(Op::kWrite, ENOSPC, 1); };
  const auto failed =
      compact_directly(storage::ChatTarget::student("S1", std::nullopt, kChat), hooks);
  // Faults are cleared before the first assertion, since the compaction at the end of the test has
  // to be able to save.
  harness_->files().clear();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ai::AiErrorCode::kUnknown);
  EXPECT_NE(failed.error().message.find("저장하지 못했습니다"), std::string::npos)
      << failed.error().message;
  std::ifstream after_in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), {}), before);
  // The store's own copy is checked besides the file: a failed save must not leave a summary in
  // memory that the disk lacks.
  EXPECT_FALSE(stored(kChat).memory);
  // The job ended with the failure: the next compaction runs.
  EXPECT_EQ(testing::reply_value(compact(student_target())), true);
}

// Concurrency: while the server holds the compaction's answer.
TEST_F(ChatCompactTest, RulesTheTeacherSavesMeanwhileWinAndTheSummaryIsStored) {
  use_server();
  answer_memory({{"summary", "새 요약"}, {"rules", {"AI 규칙"}}}, true);
  put_chat(kChat, "S1", std::nullopt, plain_turns(14),
           ChatMemory{"", std::nullopt, {"옛 규칙"}, std::nullopt, false});
  auto first = start("chat_compact", {{"target", student_target()}});
  // Waits until the request has reached the server, so the compaction has already started from the
  // old rules when the teacher saves new ones. Without this wait the save could come first and
  // there would be no overlap to test.
  ASSERT_TRUE(hold_->wait_for_waiting(1));
  ok("chat_rules_save", {{"input", {{"target", student_target()}, {"rules", {"교사 규칙"}}}}});
  hold_->release();
  const auto reply = first.get();
  ASSERT_TRUE(reply.ok()) << reply.json();
  // The summary and its position T4 are stored, but the AI's rules are dropped together with their
  // position. That position stays empty, so T1 to T14 still count as unread for rules.
  EXPECT_EQ(stored(kChat).memory,
            (ChatMemory{"새 요약", "T4", {"교사 규칙"}, std::nullopt, false}));
}

TEST_F(ChatCompactTest, AConversationDeletedMeanwhileIsNotWrittenAgain) {
  use_server();
  answer_memory({{"summary", "새 요약"}}, true);
  put_chat(kChat, "S1", std::nullopt, plain_turns(14));
  auto first = start("chat_compact", {{"target", student_target()}});
  ASSERT_TRUE(hold_->wait_for_waiting(1));
  ok("chat_delete", {{"input", {{"id", kChat}, {"files", "delete"}}}});
  const std::filesystem::path file = harness_->root() / "chats" / (std::string(kChat) + ".json");
  const auto snapshot = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // Taken after the deletion and before the answer is released, so a late write by the compaction
  // would show as a difference. A missing file reads as an empty string, so the comparison holds
  // whether or not the deletion leaves a file behind.
  const std::string after_delete = snapshot();
  hold_->release();
  const auto reply = first.get();
  ASSERT_FALSE(reply.ok());
  const json error = json::parse(reply.json());
  EXPECT_EQ(error.at("code"), "UNKNOWN");
  EXPECT_EQ(error.at("message"), "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
  EXPECT_EQ(snapshot(), after_delete);
}

TEST_F(ChatCompactTest, ASecondCompactionIsBusyWhileTheConversationsTurnsRun) {
  use_server();
  // Only requests with the fold heading wait on the hold; the chat turn below gets its "네" at
  // once. That lets it finish while the compaction is still waiting.
  answer_memory({{"summary", "새 요약"}}, true);
  put_chat(kChat, "S1", std::nullopt, plain_turns(14));
  auto first = start("chat_compact", {{"target", student_target()}});
  ASSERT_TRUE(hold_->wait_for_waiting(1));
  const json busy = refused("chat_compact", {{"target", student_target()}});
  EXPECT_EQ(busy.at("code"), "UNKNOWN");
  EXPECT_EQ(busy.at("message"), std::string(kChatJobBusy));
  // The conversation's own turn is not held up by its compaction.
  const auto said =
      ok("chat_turn", {{"input", {{"target", student_target()}, {"teacherMessage", "안녕"}}}});
  EXPECT_EQ(said.at("say"), "네");
  hold_->release();
  ASSERT_TRUE(first.get().ok());
  // One memory request and one chat turn: the refused compaction sent nothing.
  EXPECT_EQ(server_.request_count(), 2u);
}

// The job is held until the memory is stored: a compaction started after the AI answered but
// before the first one saved is refused, and the first one's summary is the one stored.
TEST_F(ChatCompactTest, TheJobIsHeldUntilTheMemoryIsStored) {
  use_server();
  // Two different answers are queued so that a second compaction that wrongly ran would betray
  // itself, by the request count and by the summary left in the store.
  server_.answer_each(testing::FakeRoute::kGenerate, {memory_answer({{"summary", "첫 요약"}}),
                                                      memory_answer({{"summary", "둘째 요약"}})});
  put_chat(kChat, "S1", std::nullopt, plain_turns(14));
  const storage::ChatTarget target = storage::ChatTarget::student("S1", std::nullopt, kChat);
  std::optional<Result<bool, ai::AiError>> second;
  CompactionHooks hooks;
  // The second compaction runs inside the first one's hook, on the same thread, which fixes the
  // overlap without any timing. It gets empty hooks, so it does not start a third.
  hooks.before_store = [&] { second.emplace(compact_directly(target, {})); };
  const auto first = compact_directly(target, hooks);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(*first);
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().message, kChatJobBusy);
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(stored(kChat).memory->summary, "첫 요약");
}

}  // namespace
}  // namespace mireudam::chat::test
