// chat_turn, chat_agent and draft_write through the real dispatcher with the stand-in bodies: the
// strict reading of `input`, the replies' members and their order, one AI job per conversation,
// stopping a job down to the tool's processes or the HTTP connection, two conversations at once
// beside the fast commands, and what reaches the real Claude Code provider (its fake tool) and the
// OpenAI-compatible one (the loopback fake server).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "chat/chat_entry_fixture.h"
#include "chat/chat_jobs.h"
#include "chat/sealed_answers.h"
#include "dispatch/command_registry.h"
#include "domain/note_workers.h"
#include "providers/credential_store.h"
#include "storage/record_store.h"
#include "support/fake_ai_server.h"
#include "support/fake_tool_calls.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Fixed chat ids let a test work out the conversation key before the command has answered, which
// it needs in order to cancel or query a running job.
constexpr const char* kChatX1 = "01HCHATX100000000000000001";
constexpr const char* kChatX2 = "01HCHATX200000000000000002";
// Compared as a whole with the reply, so a change of wording in the command has to be made here
// too.
constexpr const char* kBusy =
    "이 대화에서 AI가 아직 일하는 중입니다. 끝나거나 「멈추기」를 누른 뒤 다시 보내 주세요.";
constexpr const char* kRoomLater =
    "반 전체 대화방의 AI는 다음 판(2단계)에서 열립니다. 지금은 왼쪽 명단에서 학생을 골라 대화해 "
    "주세요.";

// A quick answer in the prompt's markers, reporting the model that answered.
const std::string kAnswer =
    "read-stdin\n" +
    testing::claude_out(testing::sealed_say("학생A는 발표를 잘함."), "claude-sonnet-4-5-20250929");

// Without a chat the `chatId` member is absent rather than null.
json student_target(const std::string& student, std::optional<std::string> chat = std::nullopt) {
  json target = {{"kind", "student"}, {"studentId", student}};
  if (chat) target["chatId"] = *chat;
  return target;
}

json turn_args(const json& target, const std::string& message = "오늘 발표 어땠나요?") {
  return {{"input", {{"target", target}, {"teacherMessage", message}}}};
}

// Drafts name the student directly in `input` instead of through a target. With the same chat id
// they still belong to the same conversation as a turn, as the one-job test shows.
json draft_args(const std::string& student, std::optional<std::string> chat = std::nullopt) {
  json input = {{"studentId", student}, {"sectionKey", "autonomy"}, {"mode", "new"}};
  if (chat) input["chatId"] = *chat;
  return {{"input", input}};
}

// Takes the ordered JSON type because plain nlohmann::json sorts its members by name, which would
// hide the order being tested.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Builds the key with no class, matching the targets from student_target. It must equal the key
// the commands register, or a cancel would miss the job.
std::string key_of(const std::string& student, const char* chat) {
  return chat_conversation_key(storage::ChatTarget::student(student, std::nullopt, chat));
}

class ChatEntryCommandsTest : public ChatEntryTest {
 protected:
  // Each test starts with one student, whose id the store hands out, so tests use s1_ and never a
  // literal id.
  void SetUp() override { s1_ = student("홍길동", 1); }
  // A conversation of S1 stored through chat_save, with one message.
  std::string saved_conversation() {
    json message = {{"id", "M1"}, {"at", "2026-03-10T09:00:00.000Z"}, {"role", "me"},
                    {"text", "첫 메시지"}};
    json input = {{"target", student_target(s1_)}, {"messages", {message}},
                  {"profile", json::object()}, {"idk", 0}};
    return ok("chat_save", {{"input", input}}).at("id");
  }
  std::string s1_;
};

TEST_F(ChatEntryCommandsTest, UnreadableInputIsThePlainSentenceAndRunsNoBody) {
  install_claude(kAnswer);
  // A body that ran would answer this error object instead of the sentence.
  script_->fail_with = ai::plain_ai_error(ai::AiErrorCode::kUnknown, "본문이 돌았음");
  EXPECT_EQ(testing::reply_sentence(invoke("chat_turn", json::object())),
            "command chat_turn missing required key input");

  // Differs from the valid "edit" only in its capital letter, so the mode words are matched
  // exactly. The refusal must list the four accepted words.
  json bad_mode = draft_args(s1_);
  bad_mode["input"]["mode"] = "Edit";
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> named;  // besides `input` and the command
  };
  // Puts one byte count into an otherwise valid draft request, so a refusal can only come from
  // that number.
  const auto with_bytes = [&](json bytes) {
    json args = draft_args(s1_);
    args["input"]["targetBytes"] = bytes;
    return args;
  };
  // The byte counts probe a 32-bit unsigned field: a fraction, a negative, 2.0, which is refused
  // for being a floating-point number although its value is whole, and 4294967296, one more than
  // the field can hold.
  const std::vector<Case> cases = {
      {"chat_turn", {{"input", {{"target", student_target(s1_)}, {"teacherMessage", 5}}}}, {}},
      {"chat_turn", {{"input", "메시지"}}, {}},
      {"chat_turn", {{"input", {{"target", {{"kind", "class"}, {"classId", "C"}}}, {"teacherMessage", "x"}}}}, {"class"}},
      {"chat_turn", {{"input", {{"target", student_target(s1_)}, {"teacherMessage", nullptr}}}}, {}},
      {"chat_agent", {{"input", {{"teacherMessage", "x"}}}}, {"target"}},
      {"draft_write", bad_mode, {"new", "again", "edit", "shorter"}},
      {"draft_write", with_bytes(1.5), {}},
      {"draft_write", with_bytes(-1), {}},
      {"draft_write", with_bytes(2.0), {}},
      {"draft_write", with_bytes(4294967296ULL), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const dispatch::CommandReply reply = invoke(c.command, c.args);
    ASSERT_FALSE(reply.ok());
    const ordered_json value = ordered_json::parse(reply.json());
    // A reading failure is a bare JSON string, while an error from a body is an object with a
    // code, so the type alone tells them apart.
    ASSERT_TRUE(value.is_string()) << reply.json();
    const std::string sentence = value.get<std::string>();
    EXPECT_NE(sentence.find("`input`"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find(c.command), std::string::npos) << sentence;
    for (const std::string& word : c.named) EXPECT_NE(sentence.find(word), std::string::npos) << word;
  }
  // No progress and no tool run together show that the refusal came before any work began.
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(claude_runs().empty());

  // The largest byte count and a null instruction are read.
  script_->fail_with.reset();
  // 4294967295 is 2^32 - 1, the last value that fits. It must come through unchanged to the target
  // of the saved version.
  json largest = with_bytes(4294967295ULL);
  largest["input"]["instruction"] = nullptr;
  const auto written = ok("draft_write", largest);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written.at("draft").at("versions").back().at("target"), 4294967295ULL);
}

TEST_F(ChatEntryCommandsTest, RepliesHoldTheirMembersInOrderAndNothingEmptyThatMayBeLeftOut) {
  install_claude(kAnswer);
  const auto quiet = ok("chat_turn", turn_args(student_target(s1_)));
  // Empty lists and the empty profile are still written, whereas `action` and `sent` are missing
  // because they have no value.
  EXPECT_EQ(keys_of(quiet), (std::vector<std::string>{"say", "questions", "captured",
                                                      "savedNoteIds", "profile", "ready",
                                                      "warnings"}));
  EXPECT_EQ(quiet.at("say"), "학생A는 발표를 잘함.");
  EXPECT_EQ(quiet.at("captured"), ordered_json::array());
  EXPECT_EQ(quiet.at("savedNoteIds"), ordered_json::array());
  EXPECT_EQ(quiet.at("profile"), ordered_json::object());
  EXPECT_EQ(quiet.at("warnings"), ordered_json::array());

  const auto idle = ok("chat_agent", turn_args(student_target(s1_)));
  // The optional members `batch`, `sent`, `files`, `sources` and `masked` are absent here and
  // appear in the full reply below.
  EXPECT_EQ(keys_of(idle), (std::vector<std::string>{"say", "steps", "questions", "savedNoteIds",
                                                     "wrote", "warnings"}));
  EXPECT_EQ(idle.at("wrote"), ordered_json::array());

  const auto drafted = ok("draft_write", draft_args(s1_));
  EXPECT_EQ(keys_of(drafted), (std::vector<std::string>{"draft", "versionId", "thread", "short",
                                                        "ask", "warnings"}));
  EXPECT_EQ(drafted.at("draft").at("current"), "학생A는 발표를 잘함.");
  // The returned id names the newest version, which is the last one in the draft's list.
  EXPECT_EQ(drafted.at("versionId"), drafted.at("draft").at("versions").back().at("id"));

  // The hook fills the members that were absent or empty above, so the second comparison shows
  // where each optional one is placed.
  script_->edit_turn_reply = [](ChatTurnReply& reply) {
    reply.questions = {{"어떤 역할?", {"발표", "정리"}, true}};
    reply.captured = {{"autonomy", "발표함", "자세히"}};
    reply.saved_note_ids = {"N1"};
    reply.profile.club = "과학부";
    reply.ready = {"autonomy"};
    reply.action = storage::ChatEditAction{std::nullopt, "짧게"};
    reply.sent = "보낸 글";
    reply.warnings = {{deid::AiWarningCode::kOther, "주의"}};
  };
  const auto full_turn = ok("chat_turn", turn_args(student_target(s1_)));
  EXPECT_EQ(keys_of(full_turn),
            (std::vector<std::string>{"say", "questions", "captured", "savedNoteIds", "profile",
                                      "ready", "action", "sent", "warnings"}));
  EXPECT_EQ(full_turn.at("captured").at(0),
            (ordered_json{{"sectionKey", "autonomy"}, {"scene", "발표함"}, {"detail", "자세히"}}));
  // The action's first field was left unset, and it must vanish from the JSON instead of appearing
  // as null.
  EXPECT_EQ(full_turn.at("action"), (ordered_json{{"type", "edit"}, {"instruction", "짧게"}}));
  EXPECT_EQ(full_turn.at("profile"), (ordered_json{{"club", "과학부"}}));

  // Sets the agent's five optional members at once. They do not all go to the end: `batch` and
  // `sent` come before `warnings`.
  script_->edit_agent_reply = [](ChatAgentReply& reply) {
    reply.steps = {"기록 읽음"};
    reply.wrote = {{"S1", "autonomy"}};
    reply.batch = storage::BatchDraftRequest{"club", {"S1"}, {}, false};
    reply.sent = "보낸 글";
    reply.files = {"F1"};
    reply.sources = {{"제목", "https://example.org", std::nullopt}};
    reply.masked = true;
  };
  const auto full_agent = ok("chat_agent", turn_args(student_target(s1_)));
  EXPECT_EQ(keys_of(full_agent),
            (std::vector<std::string>{"say", "steps", "questions", "savedNoteIds", "wrote", "batch",
                                      "sent", "warnings", "files", "sources", "masked"}));
  EXPECT_EQ(full_agent.at("masked"), true);

  script_->edit_draft_reply = [](DraftWriteReply& reply) {
    reply.ask = {{"더 있나요?", {"예"}}};
    reply.sent = "보낸 글";
  };
  const auto full_draft = ok("draft_write", draft_args(s1_));
  EXPECT_EQ(keys_of(full_draft), (std::vector<std::string>{"draft", "versionId", "thread", "short",
                                                           "ask", "sent", "warnings"}));
  EXPECT_EQ(full_draft.at("ask"), (ordered_json::array({{{"text", "더 있나요?"}, {"options", {"예"}}}})));
}

TEST_F(ChatEntryCommandsTest, AConversationRunsOneJobAtATime) {
  // The tool logs its start and then blocks until the release file exists. The job therefore stays
  // running for as long as the test needs, without depending on timing.
  install_claude("read-stdin\nlog\nwait-file " + release_file().string() + "\n" +
                 testing::claude_out(testing::sealed_say("답")));
  const std::string key = key_of(s1_, kChatX1);
  auto first = start("chat_turn", turn_args(student_target(s1_, kChatX1)));
  // The text after << is evaluated only when the assertion fails, so the future is still unread
  // for the get() further down.
  ASSERT_TRUE(wait_for_claude_runs(1)) << first.get().json();

  const ordered_json busy = {{"code", "UNKNOWN"}, {"message", kBusy}, {"retryable", false}};
  // The refused commands include the two that did not start the job: the limit belongs to the
  // conversation, not to a command.
  EXPECT_EQ(refused("draft_write", draft_args(s1_, kChatX1)), busy);
  EXPECT_EQ(refused("chat_agent", turn_args(student_target(s1_, kChatX1))), busy);
  EXPECT_EQ(refused("chat_turn", turn_args(student_target(s1_, kChatX1))), busy);
  // The three refusals must not have removed the entry of the job that was already running.
  EXPECT_TRUE(jobs().running(key));

  // Another conversation of the same student is another job.
  auto other = start("chat_turn", turn_args(student_target(s1_, kChatX2)));
  ASSERT_TRUE(wait_for_claude_runs(2)) << other.get().json();
  // Both tools wait for the same file, so one release lets both conversations finish.
  release();
  const dispatch::CommandReply answered = first.get();
  ASSERT_TRUE(answered.ok()) << answered.json();
  EXPECT_EQ(testing::reply_value(answered).at("say"), "답");
  EXPECT_TRUE(other.get().ok());
  EXPECT_FALSE(jobs().running(key));
  // Two runs for five calls: the refused ones never started the tool.
  EXPECT_EQ(claude_runs().size(), 2u);
}

TEST_F(ChatEntryCommandsTest, RoomTurnsFailingAndThrowingBodiesLeaveNoJob) {
  install_claude(kAnswer);
  // The class is saved through the dispatcher so that the room target names a class that exists,
  // and its refusal is not about a missing class.
  const std::string room = ok("class_save", {{"input", {{"name", "1-1"}, {"kind", "homeroom"},
                                                        {"schoolYear", 2026}, {"grade", 1},
                                                        {"memberIds", {s1_}}}}})
                               .at("id");
  const ordered_json later = {{"code", "UNKNOWN"}, {"message", kRoomLater}, {"retryable", false}};
  for (const json& target : {json{{"kind", "room"}, {"classId", room}},
                             json{{"kind", "general"}, {"chatId", kChatX1}}}) {
    EXPECT_EQ(refused("chat_turn", turn_args(target)), later) << target.dump();
  }
  // Checks the whole scope instead of one key, so a job left behind under any chat of that room
  // would show.
  EXPECT_FALSE(jobs().scope_running("room:" + room));
  EXPECT_FALSE(jobs().scope_running(std::string("general:") + kChatX1));

  const std::string key = key_of(s1_, kChatX1);
  // An error the body returns passes through with its own message, and the job still has to be
  // removed.
  script_->fail_with = ai::plain_ai_error(ai::AiErrorCode::kNetwork, "연결이 끊겼습니다.");
  EXPECT_EQ(refused("chat_turn", turn_args(student_target(s1_, kChatX1))).at("message"),
            "연결이 끊겼습니다.");
  EXPECT_FALSE(jobs().running(key));
  script_->fail_with.reset();
  // The exception comes after the job is registered, so the entry must be removed while the stack
  // unwinds. The caller gets the fixed internal sentence and not the exception's own text.
  script_->throw_after_registering = true;
  const auto thrown = refused("chat_agent", turn_args(student_target(s1_, kChatX1)));
  EXPECT_EQ(thrown.at("code"), "UNKNOWN");
  EXPECT_EQ(thrown.at("message"), std::string(dispatch::kInternalFailureSentence));
  EXPECT_FALSE(jobs().running(key));
  script_->throw_after_registering = false;
  // The same conversation is used again; an entry left by either failure would answer with the
  // busy sentence.
  EXPECT_EQ(ok("chat_turn", turn_args(student_target(s1_, kChatX1))).at("say"),
            "학생A는 발표를 잘함.");
  // Of all the calls in this test, just this last one got as far as the tool.
  EXPECT_TRUE(claude_runs().size() == 1u);
}

TEST_F(ChatEntryCommandsTest, ATurnAnswersWhenNoProgressEventCanBeSent) {
  install_claude(kAnswer);
  // Sending events now fails with this reason, which must end up in the log while the turn itself
  // still answers.
  harness_->events().fail_sends("창이 닫힘");
  // The capture has to exist before the command runs, since the warning is logged during the turn.
  log::ScopedCapture capture;
  EXPECT_EQ(ok("chat_turn", turn_args(student_target(s1_))).at("say"), "학생A는 발표를 잘함.");
  EXPECT_TRUE(capture.contains("chat:progress 이벤트를 보내지 못했습니다: 창이 닫힘"));
  EXPECT_TRUE(progress().empty());
}

// Passes true to the fixture, which sets up a runtime that cannot be built.
class BrokenRuntimeTest : public ChatEntryTest {
 protected:
  BrokenRuntimeTest() : ChatEntryTest(true) {}
};

TEST_F(BrokenRuntimeTest, ARuntimeThatCannotBeBuiltAnswersItsErrorAndRegistersNothing) {
  const std::string s1 = student("홍길동", 1);
  // The body would answer with this message, so any other message shows that the error arose
  // before the body ran.
  script_->fail_with = ai::plain_ai_error(ai::AiErrorCode::kUnknown, "본문이 돌았음");
  for (const char* command : {"chat_turn", "chat_agent"}) {
    const auto error = refused(command, turn_args(student_target(s1, kChatX1)));
    ASSERT_TRUE(error.is_object()) << error.dump();
    EXPECT_NE(error.at("message"), "본문이 돌았음");
  }
  const auto drafted = refused("draft_write", draft_args(s1, kChatX1));
  ASSERT_TRUE(drafted.is_object());
  EXPECT_NE(drafted.at("message"), "본문이 돌았음");
  // The error must leave no job under any chat of the student, or later commands would be refused
  // as busy.
  EXPECT_FALSE(jobs().scope_running("student:" + s1));
  EXPECT_TRUE(progress().empty());
}

// Reads in binary so that line endings count in the comparison. A file that cannot be opened gives
// an empty string, so the caller checks for that before comparing.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(ChatEntryCommandsTest, StoppingATurnEndsTheToolItsChildrenAndTheJob) {
  // With a limit of 600 seconds the timeout cannot be what ends the 60-second sleep, so the end of
  // the run is due to the cancel.
  change_settings([](storage::Settings& s) { s.ai.timeout_sec = 600; });
  // The child process is started before the run is logged, so once the test sees the run there is
  // also a descendant to stop.
  install_claude("read-stdin\ngrandchild group 60000\nlog\nsleep 60000\n");
  const std::string chat = saved_conversation();
  const auto chat_file = harness_->root() / "data" / "chats" / (chat + ".json");
  const std::string before = file_bytes(chat_file);
  ASSERT_FALSE(before.empty());
  const std::string key = key_of(s1_, chat.c_str());

  auto turn = start("chat_turn", turn_args(student_target(s1_, chat)));
  ASSERT_TRUE(wait_for_claude_runs(1)) << turn.get().json();
  // Cancelling answers null at once; the outcome is told by the reply of the turn itself.
  EXPECT_EQ(ok("chat_cancel", {{"targetKey", key}}), nullptr);
  const dispatch::CommandReply stopped = turn.get();
  ASSERT_FALSE(stopped.ok());
  const auto error = ordered_json::parse(stopped.json());
  EXPECT_EQ(error.at("code"), "CANCELLED");
  EXPECT_EQ(error.at("message"), "취소했습니다.");
  // Looks at the processes themselves, because a CANCELLED reply alone would not show that the
  // tool and its child are gone.
  EXPECT_TRUE(testing::pids_end_within(claude_runs(), 6));
  EXPECT_TRUE(runs_left().empty());
  EXPECT_FALSE(jobs().running(key));
  // A stopped turn must leave the stored conversation identical byte for byte.
  EXPECT_EQ(file_bytes(chat_file), before);

  // The next turn of that conversation gets a fresh token: it is not born stopped.
  install_claude(kAnswer);
  EXPECT_EQ(ok("chat_turn", turn_args(student_target(s1_, chat))).at("say"),
            "학생A는 발표를 잘함.");
}

TEST_F(ChatEntryCommandsTest, WhatAStoppedAgentSavedBeforeItsCallStays) {
  change_settings([](storage::Settings& s) { s.ai.timeout_sec = 600; });
  install_claude("read-stdin\nlog\nsleep 60000\n");
  // Saves a note through the work's own store before the AI call, standing for a tool that acted
  // early in the job.
  script_->before_send = [](const ChatWork& work, const storage::ChatTarget& target) {
    domain::NoteInput note;
    note.student_id = target.student_id;
    note.date = "2026-03-10";
    note.domain = "행동";
    note.activity = "도구가 남긴 관찰";
    note.evidence = "발표 준비를 도움";
    // ASSERT_TRUE returns from the enclosing function without a value, which works here because
    // the lambda returns void.
    ASSERT_TRUE(domain::note_save_worker(*work.store, std::move(note)));
  };
  auto agent = start("chat_agent", turn_args(student_target(s1_, kChatX1)));
  // Seeing the tool run proves that the hook has finished, since it comes before the call. The
  // cancel therefore arrives after the note was saved.
  ASSERT_TRUE(wait_for_claude_runs(1)) << agent.get().json();
  ok("chat_cancel", {{"targetKey", key_of(s1_, kChatX1)}});
  const dispatch::CommandReply stopped = agent.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(ordered_json::parse(stopped.json()).at("code"), "CANCELLED");
  // Reads the note back through the command: cancelling stops the call and does not undo what was
  // already stored.
  const auto notes = ok("note_list", {{"query", {{"studentId", s1_}}}});
  ASSERT_EQ(notes.size(), 1u) << notes.dump();
  EXPECT_EQ(notes.at(0).at("activity"), "도구가 남긴 관찰");
}

class ChatEntryHttpTest : public ChatEntryCommandsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates the student in s1_ that these tests talk
    // about.
    ChatEntryCommandsTest::SetUp();
    ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
    // Makes the compatible server the default provider and points it at the loopback server, so
    // the same commands now go over HTTP. The 600-second limit is far above the 60-second hold
    // used below.
    change_settings([this](storage::Settings& s) {
      s.ai.default_provider = storage::ProviderId::kOpenaiCompat;
      s.ai.openai_compat_base_url = server_.base_url();
      s.ai.models[storage::ProviderId::kOpenaiCompat] = "m1";
      s.ai.timeout_sec = 600;
    });
  }
  // As a member it is already constructed when SetUp asks for its address, and it is destroyed
  // before the base fixture.
  testing::FakeAiServer server_{testing::ApiPersona::kOpenAi};
};

TEST_F(ChatEntryHttpTest, StoppingARequestDropsTheConnection) {
  // Tells the test that the request has arrived. A promise can be set only once, so the handler
  // relies on the turn sending a single request.
  std::promise<void> arrived;
  auto arrived_future = arrived.get_future();
  server_.respond(testing::FakeRoute::kGenerate, [&](const testing::RecordedRequest&) {
    arrived.set_value();
    return testing::reply(200, testing::openai_answer_body("늦은 답")).held_for(60s);
  });
  auto turn = start("chat_turn", turn_args(student_target(s1_, kChatX1)));
  // Cancelling only after arrival means a live connection is dropped, not a request that was never
  // sent.
  ASSERT_EQ(arrived_future.wait_for(30s), std::future_status::ready) << turn.get().json();
  ok("chat_cancel", {{"targetKey", key_of(s1_, kChatX1)}});
  const dispatch::CommandReply stopped = turn.get();
  ASSERT_FALSE(stopped.ok());
  const auto error = ordered_json::parse(stopped.json());
  EXPECT_EQ(error.at("code"), "CANCELLED");
  // The HTTP provider has its own cancel sentence, different from the one for the command-line
  // tool, under the same CANCELLED code.
  EXPECT_EQ(error.at("message"), "요청을 취소했습니다.");
  // The server notices the closed connection once its hold wakes on it.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls every 10 ms for up to 10 seconds, because the server notices the closed connection on
  // its own thread, later than the reply.
  while (!server_.saw_dropped_connection() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(server_.saw_dropped_connection());
  EXPECT_FALSE(jobs().running(key_of(s1_, kChatX1)));
}

TEST_F(ChatEntryHttpTest, TheRequestReachesTheServerAndTheStepNamesIt) {
  server_.answer(testing::FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body(
                                         testing::sealed_say("학생A는 성실함."))));
  EXPECT_EQ(ok("chat_turn", turn_args(student_target(s1_))).at("say"), "학생A는 성실함.");
  ASSERT_EQ(server_.request_count(), 1u);
  bool named = false;
  for (const json& event : progress()) {
    // Progress events carry either a step or a model, so the member is checked before it is read;
    // at() throws when it is missing.
    if (event.contains("step") && event.at("step").at("now") == "AI 서버에 보내는 중") {
      named = event.at("step").at("done") == "AI 서버에 보냄";
    }
  }
  EXPECT_TRUE(named);
}

TEST_F(ChatEntryCommandsTest, TwoConversationsRunAtOnceBesideTheFastCommands) {
  // The wait is placed before the answer, so neither turn can finish until the file is released,
  // and both are certain to overlap.
  install_claude("read-stdin\nlog\nwait-file " + release_file().string() + "\n" + kAnswer);
  const std::string s2 = student("김철수", 2);
  const std::string key1 = key_of(s1_, kChatX1);
  const std::string key2 = key_of(s2, kChatX2);
  auto first = start("chat_turn", turn_args(student_target(s1_, kChatX1)));
  auto second = start("chat_turn", turn_args(student_target(s2, kChatX2)));
  // Both runs are logged as started before either can end.
  ASSERT_TRUE(wait_for_claude_runs(2));
  // A key with no job behind it is not an error: the reply is null and both running turns go on.
  EXPECT_EQ(ok("chat_cancel", {{"targetKey", "student:nobody#X"}}), nullptr);
  // Answers while both tools are still blocked, which shows that running AI jobs do not hold up
  // the quick commands.
  EXPECT_TRUE(invoke("settings_get", json::object()).ok());

  ok("chat_cancel", {{"targetKey", key1}});
  const dispatch::CommandReply stopped = first.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(ordered_json::parse(stopped.json()).at("code"), "CANCELLED");
  // Stopping one conversation must leave the other's job running; it is released and answers
  // afterwards.
  EXPECT_TRUE(jobs().running(key2));
  release();
  const dispatch::CommandReply answered = second.get();
  ASSERT_TRUE(answered.ok()) << answered.json();

  EXPECT_FALSE(progress(key1).empty());
  EXPECT_FALSE(progress(key2).empty());
  // The two counts add up to the total, so no event was sent without a key or under a foreign one.
  EXPECT_EQ(progress(key1).size() + progress(key2).size(), progress().size());
}

TEST_F(ChatEntryCommandsTest, WhatIsSentFollowsThePickAndTheNeed) {
  change_settings([](storage::Settings& s) {
    // The workbench settings are optional, so they are created when absent and kept when present.
    if (!s.workbench) s.workbench.emplace();
    s.workbench->picks[storage::ProviderId::kClaudeCli] =
        storage::ModelPick{"claude-sonnet-4-5", std::nullopt, false};
  });
  install_claude(kAnswer);
  const std::string key = key_of(s1_, kChatX1);
  ok("chat_turn", turn_args(student_target(s1_, kChatX1)));
  ok("draft_write", draft_args(s1_, kChatX1));
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 2u);
  // Both commands share the pick, which sets no effort. The turn is sent with thinking at 0 and no
  // effort flag, while the draft asks for medium effort and leaves the variable unset.
  EXPECT_EQ(arg_after(runs[0], "--model"), "claude-sonnet-4-5");
  EXPECT_EQ(arg_after(runs[0], "--effort"), std::nullopt);
  EXPECT_EQ(testing::call_env(runs[0], "MAX_THINKING_TOKENS"), "0");
  EXPECT_EQ(arg_after(runs[1], "--effort"), "medium");
  EXPECT_EQ(testing::call_env(runs[1], "MAX_THINKING_TOKENS"), std::nullopt);

  // One attempt of the turn, in order.
  auto events = progress(key);
  // The draft used the same key, so its events follow the turn's and are cut off after seven. The
  // minimum matters because resizing a shorter list would pad it with null entries and blur the
  // mismatch.
  events.resize(std::min<std::size_t>(events.size(), 7));
  // The model appears twice: first the picked name, before sending, then the dated name the tool
  // reports in its answer.
  const json expected = json::array({
      {{"targetKey", key}, {"step", {{"now", "기록 살피는 중"}, {"done", "기록 없음"}}}},
      {{"targetKey", key}, {"step", {{"now", "이름을 가리고 보내는 중"}, {"done", "가릴 이름 없음"}}}},
      {{"targetKey", key}, {"model", "claude-sonnet-4-5"}},
      {{"targetKey", key}, {"step", {{"now", "Claude에 보내는 중"}, {"done", "Claude에 보냄"}}}},
      {{"targetKey", key}, {"step", {{"now", "답 쓰는 중"}, {"done", ""}}}},
      {{"targetKey", key}, {"model", "claude-sonnet-4-5-20250929"}},
      {{"targetKey", key}, {"step", {{"now", "답 읽는 중"}, {"done", "답을 읽음"}}}},
  });
  EXPECT_EQ(json(events), expected);
}

}  // namespace
}  // namespace mireudam::chat::test
