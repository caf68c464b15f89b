// chat_agent with its real body through the real dispatcher, store, job registry and AI runtime,
// the fake tool as Claude Code: the gates and the refusals that send nothing, a student turn and
// a general turn end to end (the names masked on the way out and restored in the answer, the
// usage log, the result's keys), and the time limit.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "chat/agent/agent_turn.h"
#include "chat/chat_jobs.h"
#include "chat/chat_entry_fixture.h"
#include "commands/all_commands.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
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

const std::string kAgentRefusal =
    "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 이 방식(AI가 반 자료를 찾아 읽고 기록하고 칸에 써 "
    "넣기)은 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델에서 됩니다.";

testing::RegisterCommands with_agent_body() {
  return [](dispatch::CommandRegistry& registry) {
    commands::CommandServices services;
    services.chat_bodies.agent = agent_turn_body;
    commands::register_all_commands(registry, services);
  };
}

// A Claude Code answer in the markers of the prompt the fake read.
std::string answer_script(const std::string& text) {
  const json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                       {"result", "<<<MRD:BEGIN:@NONCE@>>>\n" + text + "\n<<<MRD:END:@NONCE@>>>"}};
  return "read-stdin\nout " + result.dump() + "\n";
}

class AgentTurnTest : public chat::test::ChatEntryTest {
 protected:
  AgentTurnTest() : ChatEntryTest(false, {}, with_agent_body()) {
    s1_ = student("김도윤", 1);
    s2_ = student("박서연", 2);
    s3_ = student("이하람", 3);
    {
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
  const json error = refused("chat_agent", agent_args(student_target(), " \n\t "));
  EXPECT_EQ(error.at("code"), "UNKNOWN");
  EXPECT_EQ(error.at("message"), "보낼 말이 없습니다. 할 일을 적거나 파일을 붙여 주세요.");
  EXPECT_TRUE(claude_runs().empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AgentTurnTest, AStudentTurnMasksEveryNameAndRestoresTheAnswer) {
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
  const std::vector<std::string> keys = {"say", "steps", "questions", "savedNoteIds", "wrote",
                                         "sent", "warnings"};
  std::vector<std::string> got;
  for (const auto& [key, value] : reply.items()) got.push_back(key);
  EXPECT_EQ(got, keys);
  EXPECT_TRUE(reply.at("sent").get<std::string>().ends_with("\n\n[도구 호출]\n"));

  const std::vector<json> runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string received = mireudam::testing::everything_received(runs[0]);
  EXPECT_TRUE(mireudam::testing::names_in(received, names()).empty());
  const std::string input = mireudam::testing::call_stdin(runs[0]);
  EXPECT_NE(input.find("학생A"), std::string::npos);

  const std::vector<json> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("status"), "prepared");
  EXPECT_EQ(lines[1].at("status"), "completed");
  EXPECT_EQ(lines[0].at("templateId"), "workbench.agent");
  EXPECT_EQ(lines[0].at("studentId"), s1_);
  EXPECT_EQ(lines[0].at("sectionKey"), "chat");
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
  EXPECT_NE(input.find("[볼 수 있는 파일]\n- 없음"), std::string::npos);
  EXPECT_NE(input.find("[최근 대화]\n(처음)"), std::string::npos);
  EXPECT_NE(input.find("[교사의 말]\n"), std::string::npos);
  EXPECT_EQ(log_lines().front().at("templateId"), "workbench.general");
  EXPECT_EQ(log_lines().front().at("replacementCount"), 1);
  (void)reply;
}

// The context's lines are masked one by one before the prompt's last pass, which finds no name
// left in them: the log still counts what they hid.
TEST_F(AgentTurnTest, AGeneralTurnCountsTheNamesItsContextHid) {
  {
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
  EXPECT_EQ(input.find("박서연"), std::string::npos);
  EXPECT_NE(input.find("[최근 대화]\nAI: 학생"), std::string::npos) << input;
  // 박서연, 이하람 and 김도윤.
  EXPECT_EQ(log_lines().front().at("replacementCount"), 3);
}

TEST_F(AgentTurnTest, TheTeachersPickFallsBackWhenTheAccountRefusesIt) {
  install_claude("read-stdin\nif-arg claude-opus-4-1\nerr There's an issue with the selected "
                 "model\nexit 1\nend\n" +
                 answer_script("학생A의 행동특성 칸에 썼어요.").substr(std::string("read-stdin\n").size()));
  {
    SCOPED_TRACE("the provider's own default");
    change_settings([](storage::Settings& settings) {
      if (!settings.workbench) settings.workbench.emplace();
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
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(chat::test::arg_after(runs[1], "--model"), "claude-opus-4-1");
  EXPECT_NE(chat::test::arg_after(runs[2], "--model"), "claude-opus-4-1");
  bool notice = false;
  for (const auto& warning : reply.at("warnings")) {
    if (warning.at("code") == "MODEL_UNAVAILABLE") notice = true;
  }
  EXPECT_TRUE(notice) << reply.dump();
  const storage::Settings saved = harness_->store().settings_snapshot();
  const auto pick = saved.workbench->picks.find(ProviderId::kClaudeCli);
  EXPECT_TRUE(pick == saved.workbench->picks.end() || pick->second.model != "claude-opus-4-1");
}

TEST_F(AgentTurnTest, ARoomTurnNamesStudentsByTheirNumbers) {
  install_claude(answer_script("학생01과 학생02의 사실을 기록했어요."));
  const json room = {{"kind", "room"}, {"classId", "C1"}};
  const auto reply = ok("chat_agent", agent_args(room, "김도윤과 박서연 발표를 기록해 줘"));
  EXPECT_EQ(reply.at("say"), "김도윤과 박서연의 사실을 기록했어요.");
  EXPECT_FALSE(reply.contains("masked"));
  const std::vector<json> runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(mireudam::testing::names_in(mireudam::testing::everything_received(runs[0]), names())
                  .empty());
  const std::string input = mireudam::testing::call_stdin(runs[0]);
  EXPECT_NE(input.find("학생01"), std::string::npos);
  const std::string system = mireudam::testing::call_file(runs[0], "parentFiles", "system-prompt.txt")
                                 .value_or("");
  EXPECT_TRUE(system.starts_with("너는 고등학교 담임교사 옆에서 반 전체의")) << system;
  EXPECT_NE(system.find("[생기부 칸]\n- behavior ("), std::string::npos);
  EXPECT_EQ(log_lines().front().at("templateId"), "workbench.room");
  EXPECT_EQ(log_lines().front().at("classId"), "C1");
  // Both names of the teacher's words were masked with the room's context, before the prompt's
  // last pass: the log counts them.
  EXPECT_EQ(log_lines().front().at("replacementCount"), 2);

  const json gone = refused("chat_agent", agent_args({{"kind", "room"}, {"classId", "C9"}}, "기록해 줘"));
  EXPECT_EQ(gone.at("code"), "UNKNOWN");
  EXPECT_EQ(gone.at("message"), "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_EQ(claude_runs().size(), 1u);
}

TEST_F(AgentTurnTest, TheStopEndsTheRunAndTheLogSaysCancelled) {
  install_claude("read-stdin\nlog\nsleep 60000\n");
  auto running = start("chat_agent", agent_args(student_target(), "행특 써 줘"));
  ASSERT_TRUE(wait_for_claude_runs(1)) << running.get().json();
  // The conversation is busy while its turn runs.
  const json busy = refused("chat_agent", agent_args(student_target(), "하나 더"));
  EXPECT_NE(busy.at("code"), "CANCELLED");
  ok("chat_cancel", {{"targetKey", chat_conversation_key(storage::ChatTarget::student(s1_))}});
  const dispatch::CommandReply stopped = running.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(json::parse(stopped.json()).at("code"), "CANCELLED");
  const std::vector<json> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("status"), "cancelled");
  EXPECT_EQ(lines[1].at("errorCode"), "CANCELLED");
  EXPECT_TRUE(runs_left().empty());
  EXPECT_TRUE(mireudam::testing::pids_end_within(claude_runs(), 10));
}

TEST(AgentTimeLimitTest, FiveTimesTheSettingFromSixHundredSeconds) {
  struct Case {
    std::uint32_t setting;
    std::int64_t seconds;
  };
  const Case cases[] = {{0, 600}, {10, 600}, {120, 600}, {121, 605}, {600, 3000},
                        {4294967295u, 21474836475}};
  for (const Case& c : cases) {
    EXPECT_EQ(agent_time_limit(c.setting).count(), c.seconds) << c.setting;
  }
}

}  // namespace
}  // namespace mireudam::chat::agent::test
