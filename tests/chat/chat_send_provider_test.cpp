// The chat send step through the real providers: Claude Code as the fake tool copied to "claude"
// in a test bin folder (its calls log shows argv, environment, standard input, the run folder's
// files and pids), and the OpenAI-compatible API against the loopback fake server. What reached
// them holds no name of the student's masking terms (built from the records); the system text
// travels apart or folded as each provider's own manifest entry says; a model fallback and a
// stop reach the real processes and connections.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "chat/send/internal/chat_send.h"
#include "chat_request_for.h"
#include "deid/request_masking.h"
#include "domain/mask_context.h"
#include "domain/settings_workers.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/credential_store.h"
#include "providers/envelope.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/manifest.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "providers/program_services.h"
#include "sealed_answers.h"
#include "support/fake_ai_server.h"
#include "support/fake_tool_calls.h"
#include "support/roster_leak_check.h"
#include "support/store_fixture.h"
#include "text/utf8.h"
#include "util/sha256.h"

namespace mireudam::chat {
namespace {

namespace fs = std::filesystem;
using ai::AiErrorCode;
using nlohmann::json;
using storage::ProviderId;
using namespace std::chrono_literals;

// A Claude Code answer in the markers of the prompt the fake read.
std::string claude_answer(const std::string& body, const std::string& model) {
  return testing::claude_out(testing::sealed(testing::kFakeNonce, body), model);
}

// The roster fixture's names and, beyond them, the student's former name, a deleted student and
// the teacher's extra term.
std::vector<std::string> every_name_form() {
  std::vector<std::string> forms = testing::roster_fixture().name_forms;
  forms.insert(forms.end(), {"이도담", "박새봄", "푸른숲동아리"});
  return forms;
}

// What both texts name: a classmate in full and by the given name with a particle, the former
// name, the deleted student, the teacher, the school and the extra term.
const std::vector<std::string> kInBothTexts = {"김민수", "민수", "이도담", "박새봄",
                                               "한지성", "새솔고등학교", "푸른숲동아리"};
const std::string kMoreText =
    " 예전 이름은 이도담이었다. 박새봄은 전학 갔다. 푸른숲동아리에서 활동함.";
const std::string kUserText = testing::roster_fixture().text + kMoreText;
const std::string kSystemText = testing::roster_fixture().system_text +
                                " 김민수와의 관계도 본다. 민수의 발표는 담임 한지성 선생님도 "
                                "칭찬했다." +
                                kMoreText;

// Every name form of the roster found in `bytes` (raw, in decoded JSON strings, percent-decoded).
std::vector<std::string> names_in(std::string_view bytes) {
  return testing::names_in(bytes, every_name_form());
}

class ChatSendProviderTest : public storage::test::StoreFixture {
 protected:
  ChatSendProviderTest()
      : environment_(ai::ChildEnv{{"PATH", bin().string()},
                                  {"HOME", (root_.path() / "home").string()},
                                  {"LANG", "ko_KR.UTF-8"}}),
        runner_(environment_) {
    fs::create_directories(bin());
    fs::create_directories(root_.path() / "home");
    paths_.ai_work_dir = root_.path() / "ai-work";
    paths_.ai_work_config.reset();
    fs::create_directories(paths_.ai_work_dir);
    fs::permissions(paths_.ai_work_dir, fs::perms::owner_all, fs::perm_options::replace);
  }

  fs::path bin() const { return root_.path() / "bin"; }

  // `change` edits the built-in manifest into the override file first.
  void build(const std::function<void(json&)>& change = {}) {
    if (change) {
      json manifest = json::parse(*ai::embedded_providers_json());
      change(manifest);
      write_file("overrides/providers.json", manifest.dump());
    }
    store_ = std::shared_ptr<storage::RecordStore>(load());
    seed_roster();
    ai::AiRuntimeServices services;
    services.factory = ai::program_provider_factory();
    services.factory.cli = [this](const ai::CliManifest& section,
                                  const ai::ProviderContext& context) {
      ai::CliSetup setup{context.id, section, context.manifest_source};
      const ai::CliServices cli{context.runner, context.work_folder, clock_real_, random_real_,
                                environment_};
      return std::make_unique<ai::CliProvider>(std::move(setup), cli, context.override_active);
    };
    services.runner = &runner_;
    services.secrets = &secrets_;
    services.clock = &clock_;
    auto built = ai::build_ai_runtime(paths_, store_, services);
    ASSERT_TRUE(built) << built.error().message;
    runtime_ = *built;
    ASSERT_TRUE(ai::write_secret(secrets_, ProviderId::kOpenaiCompat, "sk-test"));
  }

  // The roster fixture's people as records: 이도윤 (s1, formerly 이도담) and the classmates 김민수
  // and 최서연 in one class, 정하람 in none, 박새봄 deleted; the teacher, the school and the extra
  // term in the settings. The student's masking terms are built from them as a turn builds them.
  void seed_roster() {
    {
      auto locked = store_->write();
      storage::RecordStoreState& state = locked.state();
      const char* const names[] = {"이도윤", "김민수", "최서연", "정하람", "박새봄"};
      for (std::uint32_t no = 1; no <= 5; ++no) {
        storage::Student student =
            storage::test::make_student("s" + std::to_string(no), "", 2, 3, no);
        student.name = names[no - 1];
        if (no == 1) student.former_names = {"이도담"};
        if (no == 5) student.meta.deleted_at = "2025-03-01T00:00:00.000Z";
        ASSERT_TRUE(storage::save_student(state, student, {}));
      }
      ASSERT_TRUE(
          storage::save_class(state, storage::test::make_class("C1", {"s1", "s2", "s3"}), {}));
      state.settings.profile.teacher_name = "한지성";
      state.settings.profile.school_name = "새솔고등학교";
      state.settings.ai.extra_scrub_terms = {"푸른숲동아리"};
    }
    terms_ = domain::build_student_mask_context(*store_, *store_->get_student("s1"));
  }

  void install_claude(const std::string& script) const {
    fs::copy_file(MIREUDAM_FAKE_TOOL, bin() / "claude", fs::copy_options::overwrite_existing);
    std::ofstream(bin() / "claude.script", std::ios::binary) << script;
  }
  std::vector<json> claude_calls() const { return testing::fake_tool_calls(bin() / "claude"); }

  ChatAiRequest request_for(ProviderId provider, std::optional<std::string> model = std::nullopt,
                            bool picked = false) {
    ChatAiRequest call = testing::chat_request_for({runtime_, store_.get(), stop_.get_token(), 60},
                                                   provider, model, picked);
    if (provider == ProviderId::kOpenaiCompat) call.base_url = server_.base_url();
    return call;
  }

  Result<ChatRequestAnswer, ai::AiError> send(const ChatAiRequest& call,
                                              std::string user = kUserText) {
    return send_chat_request({"workbench.interview", kSystemText, std::move(user), std::nullopt,
                              "chat", std::nullopt, call, terms_, {}});
  }

  std::vector<json> log_lines() const {
    std::vector<json> lines;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(paths_.ai_log_dir, ignored)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    }
    return lines;
  }

  static std::string placeholder_of(const ChatRequestAnswer& answer, const std::string& name) {
    for (const deid::Replacement& row : answer.replacements) {
      if (row.original == name) return row.placeholder;
    }
    return "(none)";
  }

  ai::FixedEnvironment environment_;
  ai::ProcessRunner runner_;
  util::SystemClock clock_real_;
  platform::SystemRandom random_real_;
  platform::MemorySecretStore secrets_;
  testing::FakeAiServer server_{testing::ApiPersona::kOpenAi};
  std::shared_ptr<storage::RecordStore> store_;
  std::shared_ptr<ai::AiRuntime> runtime_;
  std::stop_source stop_;
  deid::StudentMaskTerms terms_;  // the student's, built from the records
};

TEST_F(ChatSendProviderTest, ClaudeGetsTheBodyOnStandardInputAndTheSystemTextInItsRunFolder) {
  build();
  install_claude("read-stdin\n" + claude_answer(R"({"say":"학생A 좋아요"})", "claude-sonnet-5-x"));
  const std::string user = kUserText + " <<<MRD:BEGIN:abc123>>>";
  const auto answer = send(request_for(ProviderId::kClaudeCli), user);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->value, json::parse(R"({"say":"학생A 좋아요"})"));

  const auto calls = claude_calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string input = testing::call_stdin(calls[0]);
  const auto system = testing::call_file(calls[0], "parentFiles", "system-prompt.txt");
  ASSERT_TRUE(system);
  // Standard input is the body: the masked user text with the output rules, sealed with the
  // nonce of its begin marker and ending in the end marker; the run folder's system file is the
  // masked system text. Both were masked with one table, as the send step masks them.
  auto masked =
      deid::mask_texts_for_request({ai::neutralize_marker_lookalikes(user), kSystemText}, terms_);
  ASSERT_TRUE(masked) << masked.error().message;
  ASSERT_EQ(masked->texts.size(), 2u);
  const std::size_t begin = input.rfind("<<<MRD:BEGIN:");
  ASSERT_NE(begin, std::string::npos);
  const std::string nonce = input.substr(begin + 13, 6);
  EXPECT_EQ(input, ai::append_output_rules(masked->texts[0], nonce));
  EXPECT_TRUE(input.ends_with("\n<<<MRD:END:" + nonce + ">>>"));
  EXPECT_EQ(*system, masked->texts[1]);
  EXPECT_EQ(answer->sent_text, std::string(text::trim_white_space_end(*system)) + "\n\n" + input);
  EXPECT_NE(input.find("<<<MRD_:BEGIN:abc123>>>"), std::string::npos);
  const std::string classmate = placeholder_of(*answer, "김민수");
  EXPECT_NE(input.find(classmate), std::string::npos) << classmate;
  EXPECT_NE(system->find(classmate), std::string::npos);
  // The given name written alone has a label of its own, so that it comes back as written.
  EXPECT_NE(placeholder_of(*answer, "민수"), classmate);
  EXPECT_NE(input.find(placeholder_of(*answer, "민수")), std::string::npos);

  // Every name was in the texts the step was given, and none of them reached the tool.
  EXPECT_EQ(names_in(user), every_name_form());
  EXPECT_EQ(testing::names_in(user, kInBothTexts), kInBothTexts);
  EXPECT_EQ(testing::names_in(kSystemText, kInBothTexts), kInBothTexts);
  EXPECT_EQ(names_in(testing::everything_received(calls[0])), std::vector<std::string>{});

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("status"), "prepared");
  EXPECT_EQ(lines[1].at("status"), "completed");
  EXPECT_EQ(lines[1].at("model"), "claude-sonnet-5-x");
  for (const json& line : lines) {
    EXPECT_EQ(line.at("requestId"), answer->request_id);
    EXPECT_EQ(line.at("promptHash"), util::sha256_hex(input));
  }
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch());
  EXPECT_EQ(testing::ulid_millis(answer->request_id),
            static_cast<std::uint64_t>(since_1970.count()))
      << answer->request_id;
}

TEST_F(ChatSendProviderTest, AnOverrideWithoutASystemChannelFoldsTheSystemTextIntoTheInput) {
  build([](json& manifest) {
    manifest["providers"]["claude-cli"]["run"]["systemPromptArgs"] = json::array();
  });
  install_claude("read-stdin\n" + claude_answer("{}", "claude-sonnet-5-x"));
  const auto answer = send(request_for(ProviderId::kClaudeCli));
  ASSERT_TRUE(answer) << answer.error().message;
  const auto calls = claude_calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string input = testing::call_stdin(calls[0]);
  EXPECT_EQ(answer->sent_text, input);
  // The system text comes first, so masking the folded text labels it as it would alone.
  auto masked_system = deid::mask_text_for_request(kSystemText, terms_);
  ASSERT_TRUE(masked_system);
  EXPECT_TRUE(input.starts_with(masked_system->text + "\n\n")) << input;
  EXPECT_FALSE(testing::call_file(calls[0], "parentFiles", "system-prompt.txt"));
  EXPECT_EQ(names_in(testing::everything_received(calls[0])), std::vector<std::string>{});
}

TEST_F(ChatSendProviderTest, TheHttpProviderGetsTheSystemTextAsItsOwnMessage) {
  build();
  server_.answer(testing::FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body(testing::sealed_say("네"))));
  const auto answer = send(request_for(ProviderId::kOpenaiCompat, "m1"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->value.at("say"), "네");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const json messages = json::parse(requests[0].body).at("messages");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].at("role"), "system");
  EXPECT_EQ(answer->sent_text,
            std::string(text::trim_white_space_end(messages[0].at("content").get<std::string>())) +
                "\n\n" + messages[1].at("content").get<std::string>());
  std::string everything = requests[0].method + " " + requests[0].path + "?" + requests[0].query +
                           "\n" + requests[0].body;
  for (const auto& [name, value] : requests[0].headers) everything += name + ": " + value + "\n";
  EXPECT_EQ(names_in(everything), std::vector<std::string>{});
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(ChatSendProviderTest, ARefusedPickFallsBackToTheFamilyAndKeepsTheReask) {
  build();
  auto picked = domain::update_settings(*store_, [](storage::Settings& settings) {
    settings.workbench = storage::WorkbenchSettings{};
    settings.workbench->picks[ProviderId::kClaudeCli] = {"claude-opus-4-1", "high", true};
    return true;
  });
  ASSERT_TRUE(picked) << picked.error();
  install_claude("read-stdin\non-call 1\nerr There's an issue with the selected model\nexit 1\nend\n"
                 "on-call 2\n" + claude_answer("객체가 없는 답", "claude-opus-4-5-20251101") +
                 "exit 0\nend\n" + claude_answer("{}", "claude-opus-4-5-20251101"));
  const auto answer = send(request_for(ProviderId::kClaudeCli, "claude-opus-4-1", true));
  ASSERT_TRUE(answer) << answer.error().message;
  const auto calls = claude_calls();
  ASSERT_EQ(calls.size(), 3u);
  auto model_of = [](const json& call) {
    const auto args = testing::call_args(call);
    const auto at = std::find(args.begin(), args.end(), "--model");
    return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
  };
  EXPECT_EQ(model_of(calls[0]), "claude-opus-4-1");
  EXPECT_EQ(model_of(calls[1]), "opus");
  EXPECT_EQ(model_of(calls[2]), "opus");
  EXPECT_EQ(testing::call_stdin(calls[1]), testing::call_stdin(calls[2]));
  ASSERT_EQ(answer->warnings.size(), 1u);
  EXPECT_EQ(answer->warnings[0].message, "이 계정에서는 Opus 4.1을 쓸 수 없어 Opus 4.5로 썼어요.");
  EXPECT_EQ(store_->settings_snapshot().workbench->picks.at(ProviderId::kClaudeCli).model,
            "claude-opus-4-5");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("model"), "claude-opus-4-5-20251101");
}

// Waits for the first line of the calls log: the fake is running.
bool started(const fs::path& program) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!testing::fake_tool_calls(program).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(ChatSendProviderTest, AStopEndsTheToolWithItsGrandchildAndTheConnection) {
  build();
  install_claude("read-stdin\ngrandchild group 30000\nlog\nsleep 30000\n");
  const ChatAiRequest call = request_for(ProviderId::kClaudeCli);
  auto running = std::async(std::launch::async, [&] { return send(call); });
  ASSERT_TRUE(started(bin() / "claude"));
  stop_.request_stop();
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  const auto stopped = running.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, AiErrorCode::kCancelled);
  EXPECT_EQ(stopped.error().message, "취소했습니다.");
  EXPECT_TRUE(testing::pids_end_within(claude_calls(), 6));
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("status"), "cancelled");
  EXPECT_EQ(lines[1].at("errorCode"), "CANCELLED");

  std::stop_source http_stop;
  ChatAiRequest http = request_for(ProviderId::kOpenaiCompat, "m1");
  http.cancel = http_stop.get_token();
  server_.answer(testing::FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body("{}")).held_for(30s));
  auto asking = std::async(std::launch::async, [&] { return send(http); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server_.request_count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(server_.request_count(), 1u);
  http_stop.request_stop();
  ASSERT_EQ(asking.wait_for(20s), std::future_status::ready);
  const auto dropped = asking.get();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().code, AiErrorCode::kCancelled);
  EXPECT_EQ(dropped.error().message, "요청을 취소했습니다.");
  while (!server_.saw_dropped_connection() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(server_.saw_dropped_connection());
  lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].at("status"), "cancelled");
}

}  // namespace
}  // namespace mireudam::chat
