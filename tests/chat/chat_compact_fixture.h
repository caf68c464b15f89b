// The fixture of the chat_compact command tests: the command harness (the real dispatcher, job
// registry and store, the stand-in chat bodies beside them) with the real OpenAI-compatible
// provider against the loopback fake server, or the real Claude Code provider over the fake tool;
// a homeroom with a classmate, a deleted student, the teacher and the school; helpers that read
// back what reached the server (the system and user texts, the windows) and the stored memory.
// One test thread; the server answers on its own threads and a memory request may wait on the
// fixture's hold, which the fixture releases before the server stops.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "chat/chat_entry_fixture.h"
#include "chat/memory/compact_memory.h"
#include "chat/sealed_answers.h"
#include "commands/chat_entry_of.h"
#include "deid/alias_table.h"
#include "domain/mask_context.h"
#include "providers/credential_store.h"
#include "providers/envelope.h"
#include "storage/record_files.h"
#include "support/fake_ai_server.h"
#include "support/fake_tool_calls.h"
#include "support/roster_leak_check.h"
#include "support/store_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat::test {

using json = nlohmann::json;
using storage::ChatMemory;
using storage::ChatMessage;
using storage::ChatRole;

inline constexpr const char* kChat = "01HCHATC000000000000000001";
inline constexpr const char* kRoomChat = "01HCHATC000000000000000002";
inline constexpr const char* kGeneralChat = "01HCHATC000000000000000003";
inline constexpr const char* kOtherChat = "01HCHATC000000000000000004";
inline constexpr std::string_view kFoldHeading = "[요약에 더할 대화]\n";
inline constexpr std::string_view kRulesHeading = "\n\n[작성 기준을 찾을 대화]\n";

// A text that masking refuses: the left-over check still finds a name in it.
inline constexpr const char* kUnmaskable = "김(철)수가 발표함";

// Every name form of the data folder.
inline const std::vector<std::string> kNameForms = {
    "홍길동", "김철수", "이민수", "정지운", "길동", "철수", "민수", "한지민", "미르고등학교"};

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/chat/" + name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

inline ChatMessage turn(ChatRole role, std::string id, std::string text) {
  ChatMessage m;
  m.id = std::move(id);
  m.role = role;
  (role == ChatRole::kAi ? m.say : m.text) = std::move(text);
  return m;
}

// Turns T1…Tn, the teacher's odd, the AI's even, each saying "말 {i}", with a job card after
// every fourth turn (never a turn).
inline std::vector<ChatMessage> plain_turns(int count) {
  std::vector<ChatMessage> messages;
  for (int i = 1; i <= count; ++i) {
    const bool mine = i % 2 == 1;
    messages.push_back(turn(mine ? ChatRole::kMe : ChatRole::kAi, "T" + std::to_string(i),
                            "말 " + std::to_string(i)));
    if (i % 4 == 0) messages.push_back(turn(ChatRole::kJob, "J" + std::to_string(i), "작업"));
  }
  return messages;
}

inline std::string history_of(const std::vector<ChatMessage>& messages, int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    if (!out.empty()) out += '\n';
    out += (i % 2 == 1 ? "교사: 말 " : "AI: 말 ") + std::to_string(i);
  }
  (void)messages;
  return out;
}

// The answer {"summary": …, "rules": …} in the markers of the prompt the server received.
inline testing::FakeAnswer memory_answer(const json& object) {
  return testing::reply(
      200, testing::openai_answer_body(testing::sealed(testing::kFakeNonce, object.dump())));
}

// The system and user contents of an OpenAI-compatible request.
struct SentTexts {
  std::string system;
  std::string user;
};

inline SentTexts sent_texts(const testing::RecordedRequest& request) {
  SentTexts out;
  const json body = json::parse(request.body);
  for (const json& message : body.at("messages")) {
    const std::string content = message.at("content").get<std::string>();
    (message.at("role") == "system" ? out.system : out.user) = content;
  }
  return out;
}

inline bool is_memory_request(const testing::RecordedRequest& request) {
  return sent_texts(request).user.find(kFoldHeading) != std::string::npos;
}

// The lines of the fold window of a user text.
inline std::vector<std::string> section_lines(const std::string& user, std::string_view heading,
                                              std::string_view end) {
  std::vector<std::string> lines;
  const std::size_t start = user.find(heading);
  if (start == std::string::npos) return lines;
  const std::size_t from = start + heading.size();
  const std::size_t stop = user.find(end, from);
  const std::string part =
      user.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
  std::size_t at = 0;
  while (at <= part.size() && !part.empty()) {
    const std::size_t next = part.find('\n', at);
    lines.push_back(part.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return lines;
}

class ChatCompactTest : public ChatEntryTest {
 protected:
  void SetUp() override {
    {
      auto locked = harness_->store().write();
      storage::RecordStoreState& s = locked.state();
      storage::test::put_roster(s, 1, 1,
                                {{"S1", "홍길동", 1},
                                 {"S2", "김철수", 7},
                                 {"S3", "이민수", 3},
                                 {"S6", "정지운", 6, {}, true}});
      storage::Class homeroom = storage::test::make_class("H1", {"S1", "S2", "S3"});
      homeroom.kind = storage::ClassKind::kHomeroom;
      ASSERT_TRUE(storage::persist_class_record(s, homeroom));
    }
    change_settings([](storage::Settings& s) {
      s.profile.teacher_name = "한지민";
      s.profile.school_name = "미르고등학교";
    });
  }

  ~ChatCompactTest() override { hold_->release(); }

  void use_server() {
    ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
    change_settings([&](storage::Settings& s) {
      s.ai.default_provider = storage::ProviderId::kOpenaiCompat;
      s.ai.openai_compat_base_url = server_.base_url();
      s.ai.models[storage::ProviderId::kOpenaiCompat] = "m1";
    });
  }

  // Memory requests wait on the hold when `held`; every other request gets a "say" answer.
  void answer_memory(const json& object, bool held = false) {
    server_.respond(testing::FakeRoute::kGenerate, [this, object, held](const auto& request) {
      if (!is_memory_request(request)) {
        return testing::reply(200, testing::openai_answer_body(testing::sealed_say("네")));
      }
      if (held) hold_->wait(std::stop_token());
      return memory_answer(object);
    });
  }

  void put_chat(const char* id, std::optional<std::string> student,
                std::optional<std::string> klass, std::vector<ChatMessage> messages,
                std::optional<ChatMemory> memory = {}) {
    storage::Conversation chat;
    chat.meta = storage::test::meta_of(id);
    chat.meta.updated_at = "2026-03-09T09:00:00.000Z";
    chat.student_id = std::move(student);
    chat.class_id = std::move(klass);
    chat.messages = std::move(messages);
    chat.memory = std::move(memory);
    auto locked = harness_->store().write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), chat));
  }

  storage::Conversation stored(const char* id) {
    auto locked = harness_->store().read();
    return locked->conversations.at(id);
  }

  static json student_target() {
    return {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kChat}};
  }

  dispatch::CommandReply compact(const json& target) {
    return invoke("chat_compact", {{"target", target}});
  }

  std::vector<json> log_lines() const {
    std::vector<json> lines;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(harness_->state().paths().ai_log_dir, ignored)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    }
    return lines;
  }

  // Everything a request carried, for the name scan.
  static std::string received(const testing::RecordedRequest& request) {
    std::string out = request.path + "\n" + request.query + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) out += name + ": " + value + "\n";
    return out;
  }

  Result<bool, ai::AiError> compact_directly(const storage::ChatTarget& target,
                                             const CompactionHooks& hooks) {
    auto runtime = commands::chat_entry_of(harness_->state()).runtime();
    EXPECT_TRUE(runtime);
    return compact_chat_memory(*runtime, harness_->store(), jobs(), target, hooks);
  }

  testing::FakeAiServer server_{testing::ApiPersona::kOpenAi};
  std::shared_ptr<testing::StandInHold> hold_ = std::make_shared<testing::StandInHold>();
};

}  // namespace mireudam::chat::test
