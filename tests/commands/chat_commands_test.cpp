/*
 * Exercises the chat commands: saving, reading, listing, renaming and deleting conversations,
 * cancelling jobs, and keeping rules. A conversation is addressed by a target of kind general,
 * student or room, and the helpers build the general one. A refusal from a command's body is a
 * JSON object with an AI error, while an argument error is a plain JSON string, so the raw reply
 * is examined. Some tests begin jobs in the application's own registry to play the part of running
 * work, and look in the chats folder to see what was written.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/chat_jobs.h"
#include "commands/command_fixture.h"
#include "state/app_state.h"
#include "storage/record_files.h"
#include "support/store_fixture.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The caller chooses the id of a conversation, so a fixed one lets the tests name both the target
// and the file.
constexpr const char* kChat = "01HZX8K7M9N2P3Q4R5S6T7V8WY";
constexpr const char* kMissing = "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.";

json general_target(const std::string& id = kChat) { return {{"kind", "general"}, {"chatId", id}}; }

json message(const std::string& id, const std::string& role) {
  return {{"id", id}, {"at", "2026-03-02T09:00:00.000Z"}, {"role", role}, {"text", "안녕"}};
}

// A complete chat_save argument for the general conversation. Tests that need another target or a
// broken message change the returned value.
json save_input(json messages) {
  return {{"input",
           {{"target", general_target()}, {"messages", std::move(messages)}, {"profile", json::object()},
            {"idk", 0}}}};
}

class ChatCommandsTest : public CommandTest {
 protected:
  // The answer text of a refused call.
  std::string refusal(std::string_view name, json args) {
    // The reply is returned unparsed: callers compare it with ai_error as text, or parse it when
    // they expect a plain string.
    dispatch::CommandReply reply = harness_.invoke("main", name, std::move(args));
    EXPECT_FALSE(reply.ok()) << name << " answered " << reply.json();
    return reply.json();
  }
  // json sorts its keys, so the text reads code, message, retryable. The comparison is exact, and
  // a reply with the keys in another order would fail.
  static std::string ai_error(const std::string& sentence) {
    return json{{"code", "UNKNOWN"}, {"message", sentence}, {"retryable", false}}.dump();
  }
  // The registry the commands themselves consult, so a job begun here can hold back a delete.
  chat::ChatJobRegistry& jobs() { return harness_.state().chat_jobs(); }
};

TEST_F(ChatCommandsTest, SaveAnswersTheConversationAndGetReadsItBack) {
  const ordered_json saved = ok("chat_save", save_input({message("m1", "me"), message("m2", "ai")}));
  EXPECT_EQ(saved.at("id"), kChat);
  EXPECT_EQ(saved.at("messages").size(), 2u);
  EXPECT_EQ(ordered_json::parse(file_text("chats", kChat)), saved);
  EXPECT_EQ(ok("chat_get", {{"target", general_target()}}), saved);
  const ordered_json listed = ok("chat_list", json::object());
  ASSERT_EQ(listed.size(), 1u);
  // No title was sent; it comes from the message text.
  EXPECT_EQ(listed[0].at("title"), "안녕");
}

// A conversation read again gives the text of its last change, whatever the change was: the
// text kept from an earlier read serves only while nothing changed.
TEST_F(ChatCommandsTest, GetAfterAChangeReadsTheChange) {
  ok("chat_save", save_input({message("m1", "me")}));
  const ordered_json first = ok("chat_get", {{"target", general_target()}});
  // Nothing changed between the two reads, so a kept text may serve here and has to equal the
  // first.
  EXPECT_EQ(ok("chat_get", {{"target", general_target()}}), first);
  const ordered_json saved = ok("chat_save", save_input({message("m1", "me"), message("m2", "ai")}));
  EXPECT_EQ(ok("chat_get", {{"target", general_target()}}), saved);
  // A new title leaves the messages as they are, yet it must also put an end to the kept text.
  ok("chat_update", {{"input", {{"id", kChat}, {"title", "새 제목"}}}});
  EXPECT_EQ(ok("chat_get", {{"target", general_target()}}).at("title"), "새 제목");
  // Another conversation has its own text.
  const std::string other = "01HZX8K7M9N2P3Q4R5S6T7V8WZ";
  json input = save_input({message("o1", "me")});
  input["input"]["target"] = general_target(other);
  ok("chat_save", input);
  EXPECT_EQ(ok("chat_get", {{"target", general_target(other)}}).at("messages").size(), 1u);
  // Reading the other conversation in between must not mix up the two texts.
  EXPECT_EQ(ok("chat_get", {{"target", general_target()}}).at("title"), "새 제목");
}

TEST_F(ChatCommandsTest, BodyRefusalsAreAiErrorsAndArgumentErrorsPlainSentences) {
  // The target is well formed, so it passes the argument check and fails in the body, where the
  // student is looked up.
  EXPECT_EQ(refusal("chat_get", {{"target", {{"kind", "student"}, {"studentId", "S404"}}}}),
            ai_error("학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."));
  struct Case {
    const char* name;
    const char* command;
    json args;
    std::string contains;
  };
  json no_role = save_input({message("m1", "me")});
  // The rest of the input stays valid, so the missing role is the one possible reason for the
  // refusal.
  no_role["input"]["messages"][0].erase("role");
  const Case kCases[] = {
      {"save without input", "chat_save", json::object(), "missing required key input"},
      {"files erase", "chat_delete", {{"input", {{"id", kChat}, {"files", "erase"}}}},
       "invalid args `input` for command `chat_delete`"},
      {"message without role", "chat_save", no_role,
       "invalid args `input` for command `chat_save`: missing field `role`"},
      {"kind in another case", "chat_get", {{"target", {{"kind", "Student"}, {"studentId", "S1"}}}},
       "invalid args `target` for command `chat_get`"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const json answer = json::parse(refusal(c.command, c.args));
    // Being a string is what tells an argument error from the object that ai_error describes.
    ASSERT_TRUE(answer.is_string()) << answer.dump();
    EXPECT_NE(answer.get<std::string>().find(c.contains), std::string::npos) << answer;
  }
  // The table includes a save, and the refusal has to come before anything is written.
  EXPECT_TRUE(files_in("chats").empty());
}

TEST_F(ChatCommandsTest, DeleteWaitsForTheConversationsOwnJobOnly) {
  ok("chat_save", save_input({message("m1", "me")}));
  // Built with the program's own function, so the job below is registered under the key that
  // chat_delete looks for.
  const std::string key = chat::chat_conversation_key(storage::ChatTarget::general(kChat));
  const json del = {{"input", {{"id", kChat}, {"files", "move"}}}};
  // Jobs of the other families do not hold the delete back.
  auto memory = jobs().begin("memory:" + key);
  auto material = jobs().begin(chat::chat_material_key("M1"));
  ASSERT_TRUE(memory);
  ASSERT_TRUE(material);
  {
    // The job belongs to this block: when `turn` goes out of scope its key is free, and the delete
    // further down can succeed.
    auto turn = jobs().begin(key);
    ASSERT_TRUE(turn);
    EXPECT_EQ(refusal("chat_delete", del),
              ai_error("AI가 이 대화에서 일하는 중이에요. 끝나거나 멈춘 뒤 지워 주세요."));
    // The refused delete has left the file in place.
    EXPECT_NE(file_text("chats", kChat), "");
    EXPECT_TRUE(ok("chat_cancel", {{"targetKey", key}}).is_null());
    // Cancelling requests a stop on exactly the given key. The memory job has the same
    // conversation in its key but a prefix in front, and it is not touched.
    EXPECT_TRUE(turn->token().stop_requested());
    EXPECT_FALSE(memory->token().stop_requested());
    // Stopped is not ended: the key stays until the job lets go.
    refusal("chat_delete", del);
  }
  // This conversation was never saved but has a running job. The answer is "not found" and not
  // "busy", so existence is checked first.
  auto unknown_job = jobs().begin(chat::chat_conversation_key(storage::ChatTarget::general("01HZX8K7M9N2P3Q4R5S6T7V8WZ")));
  EXPECT_EQ(refusal("chat_delete", {{"input", {{"id", "01HZX8K7M9N2P3Q4R5S6T7V8WZ"}, {"files", "move"}}}}),
            ai_error(kMissing));
  // The memory and material jobs are still held at this point, and the delete goes through all the
  // same.
  EXPECT_TRUE(ok("chat_delete", del).is_null());
  EXPECT_TRUE(jobs().running("memory:" + key));
  EXPECT_TRUE(ok("chat_list", {{"classId", nullptr}}).empty());
  EXPECT_TRUE(ok("chat_cancel", {{"targetKey", "general:NEVER"}}).is_null());
  // Cancelling an unknown key succeeds quietly and must not register that key.
  EXPECT_FALSE(jobs().running("general:NEVER"));
}

TEST_F(ChatCommandsTest, TargetsAreCheckedAgainstTheStore) {
  {
    // Student and class go straight into the store, and the block releases the write handle before
    // the commands run.
    auto locked = harness_.store().write();
    storage::RecordStoreState& state = locked.state();
    ASSERT_TRUE(storage::save_student(state, storage::test::make_student("S1", "S1"), {}));
    storage::Class subject = storage::test::make_class("M1", {"S1"});
    // The targets below name M1 as the student's subject class, so the kind is set explicitly.
    subject.kind = storage::ClassKind::kSubject;
    ASSERT_TRUE(storage::save_class(state, subject, {}));
  }
  const std::string subject_chat = "01HZX8K7M9N2P3Q4R5S6T7V8W1";
  const json in_subject = {{"kind", "student"}, {"studentId", "S1"}, {"classId", "M1"},
                           {"chatId", subject_chat}};
  // From here on this id belongs to student S1 within class M1.
  ok("chat_save", {{"input",
                    {{"target", in_subject}, {"messages", {message("m1", "me")}},
                     {"profile", json::object()}, {"idk", 0}}}});
  // The homeroom target of the same student may not name the subject-class conversation.
  EXPECT_EQ(refusal("chat_get", {{"target", {{"kind", "student"}, {"studentId", "S1"},
                                             {"chatId", subject_chat}}}}),
            ai_error("이 대화는 다른 상대의 대화입니다."));
  // A room may be a subject class; an unsaved conversation comes back alike and is not listed.
  const json room = {{"kind", "room"}, {"classId", "M1"}, {"chatId", kChat}};
  const ordered_json first = ok("chat_get", {{"target", room}});
  EXPECT_EQ(first.at("id"), kChat);
  // Revision 0 shows that nothing has been stored yet.
  EXPECT_EQ(first.at("rev"), 0);
  EXPECT_EQ(ok("chat_get", {{"target", room}}), first);
  EXPECT_EQ(ok("chat_list", {{"classId", "M1"}}).size(), 1u);  // the saved student one only
}

TEST_F(ChatCommandsTest, MemoryAndRulesThroughTheCommands) {
  // The memory of an unsaved conversation reads as empty, but rules can be saved only to one that
  // exists.
  EXPECT_EQ(ok("chat_memory", {{"target", general_target()}}).dump(), R"({"summary":"","rules":[]})");
  EXPECT_EQ(refusal("chat_rules_save", {{"input", {{"target", general_target()}, {"rules", {"a"}}}}}),
            ai_error(kMissing));
  // Neither the read nor the refused save may create the conversation's file.
  EXPECT_TRUE(files_in("chats").empty());
  ok("chat_save", save_input({message("m1", "me")}));
  // Rules are trimmed and blank ones dropped, so " a " and "" leave just "a".
  EXPECT_EQ(ok("chat_rules_save", {{"input", {{"target", general_target()}, {"rules", {" a ", ""}}}}})
                .dump(),
            R"({"summary":"","rules":["a"]})");
  // A separate read shows that the rules were kept and not merely echoed.
  EXPECT_EQ(ok("chat_memory", {{"target", general_target()}}).dump(), R"({"summary":"","rules":["a"]})");
}

}  // namespace
}  // namespace mireudam::commands::test
