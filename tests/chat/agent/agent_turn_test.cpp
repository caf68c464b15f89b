// chat_agent with its real body through the real dispatcher, store, job registry and AI runtime,
// the fake tool as Claude Code: the gates and the refusals that send nothing, a student turn and
// a general turn end to end (the names masked on the way out and restored in the answer, the
// usage log, the result's keys), and the time limit.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "chat/agent/agent_prompts.h"
#include "chat/agent/agent_turn.h"
#include "chat/chat_jobs.h"
#include "chat/chat_entry_fixture.h"
#include "commands/all_commands.h"
#include "domain/material_workers.h"
#include "storage/material_files.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "providers/credential_store.h"
#include "support/fake_ai_server.h"
#include "support/fake_tool_calls.h"
#include "support/roster_leak_check.h"
#include "support/store_fixture.h"
#include "util/base64.h"
#include "util/sha256.h"

namespace mireudam::chat::agent::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using storage::ProviderId;

// Compared as a whole string with the refusal's message, so a change of wording in the product has
// to be made here too.
const std::string kAgentRefusal =
    "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 이 방식(AI가 반 자료를 찾아 읽고 기록하고 칸에 써 "
    "넣기)은 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델에서 됩니다.";

// Passes the agent body in through the services and then registers the full command set, so the
// tests call chat_agent by name along with its neighbours, such as chat_cancel. The fixture's
// constructor hands this to its base.
testing::RegisterCommands with_agent_body() {
  return [](dispatch::CommandRegistry& registry) {
    commands::CommandServices services;
    services.chat_bodies.agent = agent_turn_body;
    commands::register_all_commands(registry, services);
  };
}

// A Claude Code answer in the markers of the prompt the fake read.
std::string answer_script(const std::string& text) {
  // dump() escapes the line breaks around the markers, which keeps the whole result on one script
  // line. The marker needs the nonce of the prompt, so "read-stdin" has to come before the "out"
  // line.
  const json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                       {"result", "<<<MRD:BEGIN:@NONCE@>>>\n" + text + "\n<<<MRD:END:@NONCE@>>>"}};
  return "read-stdin\nout " + result.dump() + "\n";
}

// A Claude Code run that finds the tool server, makes each call in turn and answers `text`.
std::string tool_script(const std::vector<std::string>& calls, const std::string& text) {
  // The prompt is read once at the top, so the "read-stdin" that answer_script begins with is cut
  // off before the two are joined. The calls run in the order given, and the tests rely on that
  // order for the steps.
  std::string script = "read-stdin\nmcp-init\n";
  for (const std::string& call : calls) script += "mcp-call " + call + "\n";
  return script + answer_script(text).substr(std::string("read-stdin\n").size());
}

// One class of three students with fixed numbers, plus a teacher and a school whose names must not
// leave either. The tests change the settings or the store from this state, install a script for
// the fake, send one chat command and then look at three things: the reply, what the fake received
// and the usage log.
class AgentTurnTest : public chat::test::ChatEntryTest {
 protected:
  // The numbers given here decide the aliases: in room and general turns the first student is 학생01
  // and the second 학생02. In a student turn the target is 학생A and the next student named is 학생B.
  AgentTurnTest() : ChatEntryTest(false, {}, with_agent_body()) {
    s1_ = student("김도윤", 1);
    s2_ = student("박서연", 2);
    s3_ = student("이하람", 3);
    {
      // The block ends the write access before change_settings is called below.
      auto locked = harness_->store().write();
      storage::Class the_class = storage::test::make_class("C1", {s1_, s2_, s3_});
      the_class.name = "1학년 1반";
      EXPECT_TRUE(storage::save_class(locked.state(), the_class, {}));
    }
    change_settings([](storage::Settings& settings) {
      settings.ai.default_provider = ProviderId::kClaudeCli;
      settings.ai.scope = storage::AiScope::kDraftAllowed;
      settings.profile.teacher_name = "문지현";
      settings.profile.school_name = "한빛고등학교";
    });
  }

  json agent_args(const json& target, const std::string& message) {
    return {{"input", {{"target", target}, {"teacherMessage", message}}}};
  }
  json student_target() { return {{"kind", "student"}, {"studentId", s1_}}; }
  json general_target() { return {{"kind", "general"}, {"chatId", "G1"}}; }

  // The log's lines in a stable order: a directory is listed in no fixed order, so the paths are
  // sorted before reading. With a missing folder the error code makes the loop run zero times, and
  // the result is empty, which is what the tests of refused turns expect.
  std::vector<json> log_lines() const {
    std::vector<json> lines;
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry :
         fs::directory_iterator(harness_->state().paths().ai_log_dir, ignored)) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    }
    return lines;
  }

  // A material of class `class_id` added through the material worker; its id.
  std::string add_material(const std::string& class_id, const std::string& name,
                           storage::MaterialKind kind, const std::string& text,
                           std::optional<std::string> bytes = std::nullopt) {
    // The text is what the material reads as, and the bytes are the original file when a test
    // needs one. The size is that of the raw bytes, taken before base64 makes them longer.
    storage::MaterialAddInput input;
    input.class_id = class_id;
    input.name = name;
    input.kind = kind;
    input.text = text;
    if (bytes) {
      input.size = bytes->size();
      input.bytes = util::base64_encode(*bytes);
    }
    auto added = domain::import_material(harness_->store(), input, nullptr, std::nullopt);
    EXPECT_TRUE(added) << (added ? "" : added.error());
    // A failed import has already failed the expectation above; the empty id lets the caller stop
    // on it instead of reading an error as a value.
    return added ? added->meta.id : std::string();
  }

  void show_sent() {
    // Creates the workbench settings only when there are none, so that turning this on keeps picks
    // that are already stored.
    change_settings([](storage::Settings& settings) {
      if (!settings.workbench) settings.workbench.emplace();
      settings.workbench->show_sent = true;
    });
  }

  // Everything every run of the fake received.
  std::string everything_of_runs() const {
    // Joins the runs into one text, so a single name search covers prompts and tool results
    // together.
    std::string all;
    for (const json& run : claude_runs()) all += mireudam::testing::everything_received(run);
    return all;
  }

  // Given names stand beside the full names because a mask that caught only the full form would
  // still let the short one through. The teacher and the school belong to the list as well.
  std::vector<std::string> names() const {
    return {"김도윤", "도윤", "박서연", "서연", "이하람", "하람", "문지현", "한빛고등학교"};
  }

  std::string s1_, s2_, s3_;
};

TEST_F(AgentTurnTest, GatesRefuseBeforeAnythingIsSent) {
  install_claude(answer_script("x"));
  struct Case {
    const char* name;
    ProviderId provider;
    storage::AiScope scope;
    const char* code;
    std::string message;
  };
  // The clipboard case also has the scope off, yet expects the refusal about the provider: the
  // provider is judged before the scope. The second case keeps a usable provider, so that the
  // scope alone is what refuses.
  const Case cases[] = {
      {"clipboard", ProviderId::kClipboard, storage::AiScope::kOff, "UNKNOWN", kAgentRefusal},
      {"scope off", ProviderId::kClaudeCli, storage::AiScope::kOff, "SCOPE_DENIED",
       "AI 보조가 꺼져 있습니다. 설정 → AI → 'AI 보조 범위'를 '윤문만' 또는 '초안 허용'으로 바꾸면 쓸 "
       "수 있습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    change_settings([&](storage::Settings& settings) {
      settings.ai.default_provider = c.provider;
      settings.ai.scope = c.scope;
    });
    const json error = refused("chat_agent", agent_args(student_target(), "행특 써 줘"));
    EXPECT_EQ(error.at("code"), c.code);
    EXPECT_EQ(error.at("message"), c.message);
    EXPECT_EQ(error.at("retryable"), false);
  }
  // The fake was installed and could have answered, so an empty call log means that no run was
  // started. The usage log is empty too: a refused turn leaves not even a "prepared" line.
  EXPECT_TRUE(claude_runs().empty());
  EXPECT_TRUE(log_lines().empty());
  // The conversation takes a new turn: no job was left behind.
  change_settings([](storage::Settings& settings) {
    settings.ai.default_provider = ProviderId::kClaudeCli;
    settings.ai.scope = storage::AiScope::kDraftAllowed;
  });
  EXPECT_EQ(ok("chat_agent", agent_args(student_target(), "행특 써 줘")).at("say"), "x");
}

TEST_F(AgentTurnTest, AnEmptyMessageWithoutFilesSendsNothing) {
  install_claude(answer_script("x"));
  // Spaces, a line break and a tab count as no message, so the text is judged after trimming.
  const json error = refused("chat_agent", agent_args(student_target(), " \n\t "));
  EXPECT_EQ(error.at("code"), "UNKNOWN");
  EXPECT_EQ(error.at("message"), "보낼 말이 없습니다. 할 일을 적거나 파일을 붙여 주세요.");
  EXPECT_TRUE(claude_runs().empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AgentTurnTest, AStudentTurnMasksEveryNameAndRestoresTheAnswer) {
  // The script speaks in aliases, as a model that has seen just masked text would. The reply is
  // then expected with the real names in their place.
  install_claude(answer_script("학생A의 행동특성 칸에 썼어요. 학생B와 함께했어요."));
  change_settings([](storage::Settings& settings) {
    storage::WorkbenchSettings workbench;
    workbench.show_sent = true;
    settings.workbench = workbench;
  });
  const nlohmann::ordered_json reply = ok("chat_agent", agent_args(student_target(), "김도윤 행특을 박서연과의 "
                                                                   "모둠 활동으로 써 줘"));
  EXPECT_EQ(reply.at("say"), "김도윤의 행동특성 칸에 썼어요. 박서연과 함께했어요.");
  EXPECT_FALSE(reply.contains("masked"));
  // The order of the keys is part of the check. The reply is held as ordered_json for that reason,
  // since plain json would sort them by name.
  const std::vector<std::string> keys = {"say", "steps", "questions", "savedNoteIds", "wrote",
                                         "sent", "warnings"};
  std::vector<std::string> got;
  for (const auto& [key, value] : reply.items()) got.push_back(key);
  EXPECT_EQ(got, keys);
  // No tool was called, so the heading of the tool calls closes the text with nothing below it.
  EXPECT_TRUE(reply.at("sent").get<std::string>().ends_with("\n\n[도구 호출]\n"));

  const std::vector<json> runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string received = mireudam::testing::everything_received(runs[0]);
  // Covers what the run received as a whole, while the next check shows that the alias did arrive:
  // an empty prompt would pass the first one but not the second.
  EXPECT_TRUE(mireudam::testing::names_in(received, names()).empty());
  const std::string input = mireudam::testing::call_stdin(runs[0]);
  EXPECT_NE(input.find("학생A"), std::string::npos);

  const std::vector<json> lines = log_lines();
  // One turn writes two lines, the first as "prepared" and the second with how it ended. The tests
  // of cancelled and failed turns count on the same pair.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("status"), "prepared");
  EXPECT_EQ(lines[1].at("status"), "completed");
  EXPECT_EQ(lines[0].at("templateId"), "workbench.agent");
  EXPECT_EQ(lines[0].at("studentId"), s1_);
  EXPECT_EQ(lines[0].at("sectionKey"), "chat");
  // The hash is that of the exact text the fake read, so it is taken after masking and over the
  // whole prompt.
  EXPECT_EQ(lines[0].at("promptHash"), util::sha256_hex(input));
  EXPECT_GT(lines[0].at("replacementCount").get<int>(), 0);
}

TEST_F(AgentTurnTest, AGeneralTurnMasksTheTeachersNamesToo) {
  install_claude(answer_script("학생01 안내문을 썼어요."));
  const json reply = ok("chat_agent", agent_args(general_target(), "김도윤 어머니께 보낼 안내문"));
  const std::vector<json> runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(mireudam::testing::names_in(mireudam::testing::everything_received(runs[0]), names())
                  .empty());
  const std::string input = mireudam::testing::call_stdin(runs[0]);
  // A general chat with no files and no earlier messages still sends both sections, each with its
  // words for nothing.
  EXPECT_NE(input.find("[볼 수 있는 파일]\n- 없음"), std::string::npos);
  EXPECT_NE(input.find("[최근 대화]\n(처음)"), std::string::npos);
  EXPECT_NE(input.find("[교사의 말]\n"), std::string::npos);
  EXPECT_EQ(log_lines().front().at("templateId"), "workbench.general");
  // The message names one student once, which gives 1. No conversation is stored here, so the
  // context adds nothing to the count.
  EXPECT_EQ(log_lines().front().at("replacementCount"), 1);
  (void)reply;
}

// The context's lines are masked one by one before the prompt's last pass, which finds no name
// left in them: the log still counts what they hid.
TEST_F(AgentTurnTest, AGeneralTurnCountsTheNamesItsContextHid) {
  {
    // Stores an earlier AI message that holds two real names, so the history itself needs masking
    // before it is sent. It has to be saved before the turn starts, since the turn reads its
    // recent lines from the store.
    auto locked = harness_->store().write();
    storage::Conversation chat;
    chat.meta = storage::test::meta_of("G1");
    storage::ChatMessage answer;
    answer.id = "M1";
    answer.role = storage::ChatRole::kAi;
    answer.say = "박서연 안내문을 이렇게 썼어요. 이하람도 함께 적을까요?";
    answer.masked = true;
    chat.messages = {answer};
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), chat));
  }
  install_claude(answer_script("안내문을 썼어요."));
  (void)ok("chat_agent", agent_args(general_target(), "김도윤 어머니께 보낼 안내문"));
  const std::vector<json> runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string input = mireudam::testing::call_stdin(runs[0]);
  // Shows that the stored name is gone from the prompt, and the next line that the message is
  // still there under an alias and was not simply dropped.
  EXPECT_EQ(input.find("박서연"), std::string::npos);
  EXPECT_NE(input.find("[최근 대화]\nAI: 학생"), std::string::npos) << input;
  // 박서연, 이하람 and 김도윤.
  EXPECT_EQ(log_lines().front().at("replacementCount"), 3);
}

TEST_F(AgentTurnTest, TheTeachersPickFallsBackWhenTheAccountRefusesIt) {
  // The fake refuses just when the model named here is among its arguments and answers otherwise,
  // so one script serves both halves of the test.
  install_claude("read-stdin\nif-arg claude-opus-4-1\nerr There's an issue with the selected "
                 "model\nexit 1\nend\n" +
                 answer_script("학생A의 행동특성 칸에 썼어요.").substr(std::string("read-stdin\n").size()));
  {
    SCOPED_TRACE("the provider's own default");
    change_settings([](storage::Settings& settings) {
      if (!settings.workbench) settings.workbench.emplace();
      // Without a pick the turn runs on the default model, which the script accepts at once: one
      // run and no retry.
      settings.workbench->picks.erase(ProviderId::kClaudeCli);
    });
    const auto reply = ok("chat_agent", agent_args(student_target(), "행특 써 줘"));
    EXPECT_EQ(reply.at("say"), "김도윤의 행동특성 칸에 썼어요.");
    EXPECT_EQ(claude_runs().size(), 1u);
  }
  SCOPED_TRACE("the teacher's pick");
  change_settings([](storage::Settings& settings) {
    settings.workbench->picks[ProviderId::kClaudeCli] = {"claude-opus-4-1", std::nullopt, false};
  });
  const auto reply = ok("chat_agent", agent_args(student_target(), "행특 써 줘"));
  EXPECT_EQ(reply.at("say"), "김도윤의 행동특성 칸에 썼어요.");
  const std::vector<json> runs = claude_runs();
  // The calls add up over the test: one from the first half, then the refused pick and the retry
  // after it. That is why the pick is looked for in runs[1] and its replacement in runs[2].
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(chat::test::arg_after(runs[1], "--model"), "claude-opus-4-1");
  EXPECT_NE(chat::test::arg_after(runs[2], "--model"), "claude-opus-4-1");
  bool notice = false;
  for (const auto& warning : reply.at("warnings")) {
    if (warning.at("code") == "MODEL_UNAVAILABLE") notice = true;
  }
  EXPECT_TRUE(notice) << reply.dump();
  const storage::Settings saved = harness_->store().settings_snapshot();
  // Either outcome is accepted, the pick removed or another model put in its place; what matters
  // is that the next turn does not start with the refused model again.
  const auto pick = saved.workbench->picks.find(ProviderId::kClaudeCli);
  EXPECT_TRUE(pick == saved.workbench->picks.end() || pick->second.model != "claude-opus-4-1");
}

TEST_F(AgentTurnTest, ARoomTurnNamesStudentsByTheirNumbers) {
  install_claude(answer_script("학생01과 학생02의 사실을 기록했어요."));
  const json room = {{"kind", "room"}, {"classId", "C1"}};
  const auto reply = ok("chat_agent", agent_args(room, "김도윤과 박서연 발표를 기록해 줘"));
  // The same student who is 학생A in a student turn is 학생01 here, and the answer has to be restored
  // through the table of this turn.
  EXPECT_EQ(reply.at("say"), "김도윤과 박서연의 사실을 기록했어요.");
  EXPECT_FALSE(reply.contains("masked"));
  const std::vector<json> runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(mireudam::testing::names_in(mireudam::testing::everything_received(runs[0]), names())
                  .empty());
  const std::string input = mireudam::testing::call_stdin(runs[0]);
  EXPECT_NE(input.find("학생01"), std::string::npos);
  // The system prompt travels as a file and not on stdin, so it is read from the files recorded
  // with the run. value_or turns a missing file into an empty text, which fails the checks below
  // without throwing.
  const std::string system = mireudam::testing::call_file(runs[0], "parentFiles", "system-prompt.txt")
                                 .value_or("");
  EXPECT_TRUE(system.starts_with("너는 고등학교 담임교사 옆에서 반 전체의")) << system;
  EXPECT_NE(system.find("[생기부 칸]\n- behavior ("), std::string::npos);
  EXPECT_EQ(log_lines().front().at("templateId"), "workbench.room");
  EXPECT_EQ(log_lines().front().at("classId"), "C1");
  // Both names of the teacher's words were masked with the room's context, before the prompt's
  // last pass: the log counts them.
  EXPECT_EQ(log_lines().front().at("replacementCount"), 2);

  // The class does not exist, so the turn is refused before anything starts; the count of runs
  // below stays at the one from the first turn.
  const json gone = refused("chat_agent", agent_args({{"kind", "room"}, {"classId", "C9"}}, "기록해 줘"));
  EXPECT_EQ(gone.at("code"), "UNKNOWN");
  EXPECT_EQ(gone.at("message"), "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_EQ(claude_runs().size(), 1u);
}

TEST_F(AgentTurnTest, TheStopEndsTheRunAndTheLogSaysCancelled) {
  // "log" stands before the sleep so that the run can be seen while it is still going; the test
  // has to wait for it, or the stop could come before there is a child to end.
  install_claude("read-stdin\nlog\nsleep 60000\n");
  auto running = start("chat_agent", agent_args(student_target(), "행특 써 줘"));
  ASSERT_TRUE(wait_for_claude_runs(1)) << running.get().json();
  // The conversation is busy while its turn runs.
  const json busy = refused("chat_agent", agent_args(student_target(), "하나 더"));
  // The second message is turned away for its own reason. A CANCELLED here would mean that it had
  // disturbed the running turn.
  EXPECT_NE(busy.at("code"), "CANCELLED");
  // The stop names the conversation, not the job: the key is built from the same student that the
  // turn was started for.
  ok("chat_cancel", {{"targetKey", chat_conversation_key(storage::ChatTarget::student(s1_))}});
  const dispatch::CommandReply stopped = running.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(json::parse(stopped.json()).at("code"), "CANCELLED");
  const std::vector<json> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("status"), "cancelled");
  EXPECT_EQ(lines[1].at("errorCode"), "CANCELLED");
  // A stopped turn has to clean up like a finished one: no work folder remains, and the child has
  // really ended instead of sleeping on.
  EXPECT_TRUE(runs_left().empty());
  EXPECT_TRUE(mireudam::testing::pids_end_within(claude_runs(), 10));
}

TEST_F(AgentTurnTest, WhatTheToolsDidComesBackInTheResult) {
  show_sent();
  // Two facts come before the draft, as write_draft needs a note for the section before it writes.
  // The script says nothing at the end, so the reply shows what the tools did by themselves.
  install_claude(tool_script(
      {R"(save_fact {"section":"behavior","scene":"과학 발표","detail":"실험 설계를 맡아 발표함"})",
       R"(save_fact {"section":"behavior","scene":"모둠 활동","detail":"모둠 자료를 정리함"})",
       R"(write_draft {"section":"behavior","text":"과학 탐구 발표에서 실험 설계를 맡아 성실히 참여함."})"},
      ""));
  const nlohmann::ordered_json reply = ok("chat_agent", agent_args(student_target(), "행특 써 줘"));
  ASSERT_FALSE(reply.is_null());
  // With steps an empty answer stays empty.
  EXPECT_EQ(reply.at("say"), "");
  ASSERT_EQ(reply.at("savedNoteIds").size(), 2u) << reply.dump();
  ASSERT_EQ(reply.at("wrote").size(), 1u) << reply.dump();
  EXPECT_EQ(reply.at("wrote")[0].at("studentId"), s1_);
  EXPECT_EQ(reply.at("wrote")[0].at("sectionKey"), "behavior");
  // The steps follow the order of the calls, so each index below belongs to the call at the same
  // place in the script.
  const json& steps = reply.at("steps");
  ASSERT_EQ(steps.size(), 3u) << reply.dump();
  EXPECT_TRUE(steps[0].get<std::string>().starts_with("기록 저장(")) << steps[0];
  EXPECT_NE(steps[0].get<std::string>().find("실험 설계"), std::string::npos) << steps[0];
  EXPECT_NE(steps[1].get<std::string>().find("모둠 자료"), std::string::npos) << steps[1];
  EXPECT_NE(steps[2].get<std::string>().find("칸에 씀"), std::string::npos) << steps[2];
  // The notes are in the store, the draft holds the text.
  for (const auto& id : reply.at("savedNoteIds")) {
    EXPECT_EQ(harness_->store().notes_by_ids(std::vector<std::string>{id.get<std::string>()}).size(),
              1u)
        << id;
  }
  const std::string sent = reply.at("sent");
  // Cuts off the prompt, so that the searches below look at the log of the calls and cannot match
  // the same words further up.
  const std::size_t calls = sent.find("\n\n[도구 호출]\n");
  ASSERT_NE(calls, std::string::npos);
  const std::string log = sent.substr(calls);
  // The first call follows its heading after one line break, while later calls are set off by a
  // blank line. Finding save_fact after a blank line therefore needs the second of the two.
  EXPECT_NE(log.find("\nsave_fact {"), std::string::npos) << log;
  EXPECT_NE(log.find("\n\nsave_fact {"), std::string::npos) << log;
  EXPECT_NE(log.find("\n\nwrite_draft {"), std::string::npos) << log;
  EXPECT_TRUE(mireudam::testing::names_in(everything_of_runs(), names()).empty());

  SCOPED_TRACE("no steps, no questions, nothing said");
  install_claude(answer_script(""));
  change_settings([](storage::Settings& settings) { settings.workbench->show_sent = false; });
  const nlohmann::ordered_json quiet = ok("chat_agent", agent_args(student_target(), "고마워"));
  // With neither steps nor words the teacher would see nothing at all, so a short acknowledgement
  // takes the place of the empty answer. Above, where there were steps, the answer stayed empty.
  EXPECT_EQ(quiet.at("say"), "알겠어요.");
  EXPECT_FALSE(quiet.contains("sent"));
  EXPECT_TRUE(quiet.at("steps").empty());
}

TEST_F(AgentTurnTest, ARoomTurnStartsBatchDraftingAndEditsASheet) {
  // The same table twice: with tabs as the text that is read, and with commas as the bytes of the
  // file itself. The first student's score stands in the third column of the second row, which is
  // the cell C2 edited below.
  const std::string sheet =
      add_material("C1", "점수.csv", storage::MaterialKind::kSheet, "번호\t이름\t점수\n1\t김도윤\t90",
                   std::string("번호,이름,점수\n1,김도윤,90\n"));
  // The order matters: the fact saved first gives the first student something to draft from before
  // the batch is asked for.
  install_claude(tool_script(
      {R"(save_facts {"facts":[{"student":"학생01","section":"behavior","detail":"발표를 맡음"}]})",
       R"(start_batch_drafts {"section":"behavior"})",
       R"(edit_sheet {"file":"자료1","label":"점수 고침","actions":[{"do":"set","cell":"C2","value":"95"}]})"},
      "학생01의 기록을 남기고 초안 쓰기를 시작했어요."));
  const json room = {{"kind", "room"}, {"classId", "C1"}};
  const nlohmann::ordered_json reply = ok("chat_agent", agent_args(room, "기록하고 행특 초안 써 줘"));
  ASSERT_FALSE(reply.is_null());
  EXPECT_EQ(reply.at("say"), "김도윤의 기록을 남기고 초안 쓰기를 시작했어요.");
  ASSERT_TRUE(reply.contains("batch")) << reply.dump();
  const json& batch = reply.at("batch");
  EXPECT_EQ(batch.at("sectionKey"), "behavior");
  // The class splits by whether there is a record for the section: the first student has the one
  // just saved and can be drafted, the other two have none and are listed under "need".
  EXPECT_EQ(batch.at("studentIds"), json::array({s1_}));
  EXPECT_EQ(batch.at("need"), json::array({s2_, s3_}));
  EXPECT_EQ(batch.at("overwrite"), false);
  ASSERT_TRUE(reply.contains("files")) << reply.dump();
  ASSERT_EQ(reply.at("files").size(), 1u);
  // The script named the file by its alias, and the reply gives the real id back.
  EXPECT_EQ(reply.at("files")[0], sheet);
  EXPECT_EQ(reply.at("savedNoteIds").size(), 1u);
  // The edit is a second version of the file, holding the new value.
  const auto material = storage::get_material(harness_->store(), sheet);
  ASSERT_TRUE(material);
  EXPECT_EQ(material->versions.size(), 2u);
  EXPECT_TRUE(mireudam::testing::names_in(everything_of_runs(), names()).empty());
}

TEST_F(AgentTurnTest, WebSourcesComeFromTheAnswerAndTheSearches) {
  // The shape in which a search result comes back in the stream: a user message with a tool_result
  // whose text lists the links. The address is also in the answer below, but under another title.
  const json search_result = {
      {"type", "user"},
      {"message",
       {{"content",
         json::array({{{"type", "tool_result"},
                       {"tool_use_id", "s1"},
                       {"content", "Web search results for query: \"공지\"\n\nLinks: "
                                   "[{\"title\":\"교육부 보도자료\",\"url\":\"https://www.moe.go.kr/x\"}]"}}})}}}};
  // The search line has to come before the result line, and after the prompt has been read. The
  // answer itself holds one link in Markdown form and one bare address, so both forms are tried.
  install_claude("read-stdin\nout " + search_result.dump() + "\n" +
                 answer_script("안내를 찾았어요. [교육부 공지](https://www.moe.go.kr/x)\n"
                               "https://www.example.org/y")
                     .substr(std::string("read-stdin\n").size()));
  json args = agent_args(general_target(), "수능 일정 공지를 찾아 줘");
  args["input"]["web"] = true;
  const nlohmann::ordered_json reply = ok("chat_agent", args);
  ASSERT_FALSE(reply.is_null());
  ASSERT_TRUE(reply.contains("sources")) << reply.dump();
  std::vector<std::string> urls;
  for (const auto& source : reply.at("sources")) urls.push_back(source.at("url"));
  // The address found in both the search and the answer is listed once, so two sources remain out
  // of three mentions.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://www.moe.go.kr/x", "https://www.example.org/y"}));
  const std::vector<json> runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string system =
      mireudam::testing::call_file(runs[0], "parentFiles", "system-prompt.txt").value_or("");
  EXPECT_NE(system.find(web_search_block()), std::string::npos) << system;
  EXPECT_NE(chat::test::arg_after(runs[0], "--allowedTools").value_or("").find("mcp__mrd__permit"),
            std::string::npos);
  // Web search is tied to the permission tool: it is named to the tool as the one to ask, and it
  // has to be among the allowed tools as well.
  EXPECT_EQ(chat::test::arg_after(runs[0], "--permission-prompt-tool"), "mcp__mrd__permit");

  SCOPED_TRACE("web asked in a student conversation");
  install_claude(answer_script("[교육부 공지](https://www.moe.go.kr/x)"));
  json student = agent_args(student_target(), "공지 찾아 줘");
  // The same flag in a student conversation has no effect. The turn still succeeds, but the prompt
  // block, the permission tool and the sources are all absent, although the answer holds a link.
  student["input"]["web"] = true;
  const nlohmann::ordered_json plain = ok("chat_agent", student);
  EXPECT_FALSE(plain.contains("sources")) << plain.dump();
  const json last = claude_runs().back();
  EXPECT_EQ(chat::test::arg_after(last, "--permission-prompt-tool"), std::nullopt);
  EXPECT_EQ(mireudam::testing::call_file(last, "parentFiles", "system-prompt.txt")
                .value_or("")
                .find(web_search_block()),
            std::string::npos);
}

TEST_F(AgentTurnTest, AKeyProviderGetsNoWebSearch) {
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  // A key provider needs the secret, the address and a model before it can run; here all three
  // lead to the loopback server.
  ASSERT_TRUE(ai::write_secret(secrets_, ProviderId::kOpenaiCompat, "sk-test"));
  change_settings([&](storage::Settings& settings) {
    settings.ai.default_provider = ProviderId::kOpenaiCompat;
    settings.ai.openai_compat_base_url = server.base_url();
    settings.ai.models[ProviderId::kOpenaiCompat] = "m1";
  });
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::openai_answer_body(
                                        "안내를 찾았어요. [교육부 공지](https://www.moe.go.kr/x)")));
  json args = agent_args(general_target(), "수능 일정 공지를 찾아 줘");
  args["input"]["web"] = true;
  const nlohmann::ordered_json reply = ok("chat_agent", args);
  ASSERT_FALSE(reply.is_null());
  EXPECT_FALSE(reply.contains("sources")) << reply.dump();
  std::size_t generate = 0;
  for (const testing::RecordedRequest& request : server.requests()) {
    // The server records other routes too, and the checks below fit just the body of a generate
    // request.
    if (request.route != testing::FakeRoute::kGenerate) continue;
    ++generate;
    const json body = json::parse(request.body);
    for (const json& tool : body.value("tools", json::array())) {
      EXPECT_NE(tool.at("function").at("name"), "permit");
    }
    for (const json& message : body.at("messages")) {
      // A message may carry no content, or content that is not a string; these are skipped because
      // get would throw on them.
      if (!message.contains("content") || !message.at("content").is_string()) continue;
      EXPECT_EQ(message.at("content").get<std::string>().find(web_search_block()), std::string::npos);
    }
  }
  // Makes the loop above count: without a generate request its checks would all pass by never
  // running.
  EXPECT_EQ(generate, 1u);
}

TEST_F(AgentTurnTest, AFailingRunIsLoggedAndTheConversationGoesOn) {
  install_claude("read-stdin\nerr boom\nexit 1\n");
  const json error = refused("chat_agent", agent_args(student_target(), "행특 써 줘"));
  const std::vector<json> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("status"), "prepared");
  EXPECT_EQ(lines[1].at("status"), "failed");
  // The log and the teacher get the same code, whichever it is. The check after it keeps a failure
  // from being recorded as a stop.
  EXPECT_EQ(lines[1].at("errorCode"), error.at("code"));
  EXPECT_NE(error.at("code"), "CANCELLED");
  EXPECT_TRUE(lines[1].contains("durationMs"));
  EXPECT_TRUE(runs_left().empty());
  // A second turn in the same conversation proves that the failed one gave up its job; otherwise
  // this would be refused as busy.
  install_claude(answer_script("다시 됐어요."));
  EXPECT_EQ(ok("chat_agent", agent_args(student_target(), "행특 써 줘")).at("say"), "다시 됐어요.");
}

TEST_F(AgentTurnTest, TwoConversationsRunSideBySide) {
  // Each child logs itself and then waits for the release file, so neither can finish early. If
  // the turns were run one after the other, the second would not appear and the wait for two runs
  // would fail.
  install_claude("read-stdin\nlog\nwait-file " + release_file().string() + "\n" +
                 answer_script("끝났어요.").substr(std::string("read-stdin\n").size()));
  auto first = start("chat_agent", agent_args(student_target(), "행특 써 줘"));
  auto second = start("chat_agent", agent_args(general_target(), "안내문 써 줘"));
  // Both children run at once: neither waits for the other's turn.
  ASSERT_TRUE(wait_for_claude_runs(2));
  // Has to come before the two get() calls, which would otherwise wait for children that are
  // themselves waiting for the file.
  release();
  const dispatch::CommandReply one = first.get();
  const dispatch::CommandReply two = second.get();
  ASSERT_TRUE(one.ok()) << one.json();
  ASSERT_TRUE(two.ok()) << two.json();
  EXPECT_EQ(json::parse(one.json()).at("say"), "끝났어요.");
  EXPECT_EQ(json::parse(two.json()).at("say"), "끝났어요.");
}

TEST_F(AgentTurnTest, AShortTimeoutSettingStillLeavesTheAgentMinutes) {
  // Below the range the settings sheet allows (as a hand-edited settings file may hold it).
  {
    auto locked = harness_->store().write();
    // Written straight into the state, so the value stays at 1 for the turn.
    locked.state().settings.ai.timeout_sec = 1;
  }
  // The sleep outlasts a limit of one second, so the answer can arrive just because the agent's
  // limit has its own lower bound.
  install_claude("read-stdin\nsleep 3000\n" +
                 answer_script("늦었지만 썼어요.").substr(std::string("read-stdin\n").size()));
  EXPECT_EQ(ok("chat_agent", agent_args(student_target(), "행특 써 줘")).at("say"),
            "늦었지만 썼어요.");
}

TEST_F(AgentTurnTest, AnAttachedFileWhoseTextCannotBeReadFailsTheTurn) {
  {
    auto locked = harness_->store().write();
    storage::Class other = storage::test::make_class("C2", {});
    other.name = "1학년 2반";
    ASSERT_TRUE(storage::save_class(locked.state(), other, {}));
  }
  // The file belongs to another class than the student's, so the turn has to fetch it because it
  // was attached.
  const std::string id = add_material("C2", "상담.txt", storage::MaterialKind::kTxt, "상담 내용");
  ASSERT_FALSE(id.empty());
  // The stored text is a folder now: reading it fails.
  const fs::path text = storage::material_text_path(harness_->state().paths().data_dir, id);
  // The file has to be removed first, since a folder cannot be created where a file of that name
  // stands. The record of the material stays, so the id is still found and it is the reading that
  // fails.
  fs::remove(text);
  fs::create_directories(text);
  install_claude(answer_script("x"));
  // The message is empty on purpose: an attached file is enough to send, so the turn gets past the
  // check for an empty message and fails on the file instead.
  json args = agent_args(student_target(), "");
  args["input"]["attachedFileIds"] = json::array({id});
  const json error = refused("chat_agent", args);
  EXPECT_EQ(error.at("code"), "UNKNOWN");
  EXPECT_TRUE(error.at("message").get<std::string>().starts_with("자료 본문을 읽지 못했습니다: "))
      << error.dump();
  // The text is read before the run starts and before the "prepared" line is written, so a failure
  // here leaves neither behind.
  EXPECT_TRUE(claude_runs().empty());
  EXPECT_TRUE(log_lines().empty());
  // The conversation takes a new turn.
  EXPECT_EQ(ok("chat_agent", agent_args(student_target(), "행특 써 줘")).at("say"), "x");
}

// The limit is five times the setting but not less than 600 seconds. The two meet at 120, since
// 120 * 5 = 600, and 121 is the first setting that gives more, 605.
TEST(AgentTimeLimitTest, FiveTimesTheSettingFromSixHundredSeconds) {
  struct Case {
    std::uint32_t setting;
    std::int64_t seconds;
  };
  // The last case is the largest 32-bit setting. Its product, 21474836475, does not fit in 32
  // bits, so the multiplication has to be done in a wider type.
  const Case cases[] = {{0, 600}, {10, 600}, {120, 600}, {121, 605}, {600, 3000},
                        {4294967295u, 21474836475}};
  for (const Case& c : cases) {
    EXPECT_EQ(agent_time_limit(c.setting).count(), c.seconds) << c.setting;
  }
}

}  // namespace
}  // namespace mireudam::chat::agent::test
