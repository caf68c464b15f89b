#include "chat/chat_entry_fixture.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "commands/all_commands.h"
#include "domain/settings_workers.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/manifest.h"
#include "providers/credential_store.h"
#include "providers/program_services.h"
#include "state/app_state.h"
#include "storage/data_paths.h"
#include "support/fake_tool_calls.h"

namespace mireudam::chat::test {

namespace fs = std::filesystem;
using json = nlohmann::json;

ChatEntryTest::ChatEntryTest(bool runtime_breaks, ChatTurnBody turn,
                             testing::RegisterCommands register_commands) {
  fs::create_directories(bin());
  fs::create_directories(tools_.path() / "home");
  fs::create_directories(tools_.path() / "ProgramData");
  // PATH holds nothing but the fixture's bin folder, so a tool installed on the developer's
  // machine is not picked up, and HOME points into the temporary folder for the same reason.
  environment_ = std::make_unique<ai::FixedEnvironment>(ai::ChildEnv{
      {"PATH", bin().string()},
      {"HOME", (tools_.path() / "home").string()},
      {"LANG", "ko_KR.UTF-8"},
  });
  runner_ = std::make_unique<ai::ProcessRunner>(*environment_);
  ai_services_.factory = ai::program_provider_factory();
  // The real command-line provider, looking for its tool on the fixture's PATH.
  ai_services_.factory.cli = [this](const ai::CliManifest& section,
                                    const ai::ProviderContext& context) -> std::unique_ptr<ai::Provider> {
    if (cli_stand_in_) return cli_stand_in_(section, context);
    ai::CliSetup setup{context.id, section, context.manifest_source};
    ai::CliServices services{context.runner, context.work_folder, clock_, random_, *environment_};
    return std::make_unique<ai::CliProvider>(std::move(setup), services,
                                             context.override_active);
  };
  ai_services_.runner = runner_.get();
  ai_services_.secrets = &secrets_;
  if (runtime_breaks) {
    // A lone brace is unfinished JSON, so parsing the manifest fails. It is a string literal, so
    // the returned view stays valid.
    ai_services_.builtin_manifest = []() -> std::optional<std::string_view> { return "{"; };
  }
  testing::HarnessOptions options;
  const fs::path program_data = tools_.path() / "ProgramData";
  // The folder is captured by value because it is a local of this constructor and the function is
  // handed on to the harness.
  options.paths = [program_data](const fs::path& folder) {
    storage::DataPaths paths = storage::build_data_paths(folder, folder, false, false);
    paths.ai_work_config = storage::AiWorkFolderConfig{program_data, folder / "ai-sandbox.txt"};
    return paths;
  };
  options.services.ai_runtime = &ai_services_;
  options.register_commands = register_commands ? std::move(register_commands)
                                                : testing::register_with_stand_ins(script_);
  if (turn) {
    options.register_commands = [script = script_, turn](dispatch::CommandRegistry& registry) {
      commands::CommandServices services;
      services.chat_bodies = testing::stand_in_chat_bodies(script);
      services.chat_bodies.turn = turn;
      commands::register_all_commands(registry, services);
    };
  }
  harness_ = std::make_unique<testing::CommandHarness>(std::move(options));
}

dispatch::CommandReply ChatEntryTest::invoke(std::string_view name, json args) {
  return harness_->invoke("main", name, std::move(args));
}

std::future<dispatch::CommandReply> ChatEntryTest::start(std::string_view name, json args) {
  return harness_->start("main", name, std::move(args));
}

// An unexpected refusal is recorded as a test failure and answered with a null value, so the test
// body runs on. Reading a member of that null with at(), as student() does, then throws.
nlohmann::ordered_json ChatEntryTest::ok(std::string_view name, json args) {
  dispatch::CommandReply reply = invoke(name, std::move(args));
  EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
  if (!reply.ok()) return nullptr;
  return testing::reply_value(reply);
}

nlohmann::ordered_json ChatEntryTest::refused(std::string_view name, json args) {
  dispatch::CommandReply reply = invoke(name, std::move(args));
  EXPECT_FALSE(reply.ok()) << name << " answered " << reply.json();
  return nlohmann::ordered_json::parse(reply.json());
}

std::string ChatEntryTest::student(const std::string& name, int no) {
  json input = {{"name", name}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", no}};
  return ok("student_save", {{"input", input}}).at("id");
}

// The assertion leaves only this function when the save fails. A caller that must not go on has to
// check for the fatal failure itself, as use_gemini does with point_gemini_at.
void ChatEntryTest::change_settings(const std::function<void(storage::Settings&)>& change) {
  auto changed = domain::update_settings(harness_->store(), [&](storage::Settings& settings) {
    change(settings);
    return true;
  });
  ASSERT_TRUE(changed) << changed.error();
}

void ChatEntryTest::use_openai_compat(const testing::FakeAiServer& server, bool as_default) {
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
  change_settings([&](storage::Settings& s) {
    if (as_default) s.ai.default_provider = storage::ProviderId::kOpenaiCompat;
    s.ai.openai_compat_base_url = server.base_url();
    s.ai.models[storage::ProviderId::kOpenaiCompat] = "m1";
  });
}

void ChatEntryTest::point_gemini_at(const testing::FakeAiServer& server) {
  const std::optional<std::string_view> builtin = ai::embedded_providers_json();
  ASSERT_TRUE(builtin);
  // The whole embedded manifest is copied and one address changed, so every other entry in the
  // override equals the built-in one.
  json manifest = json::parse(*builtin);
  manifest["providers"]["gemini-api"]["defaultBaseUrl"] = server.base_url();
  const std::filesystem::path overrides = harness_->state().paths().data_dir / "overrides";
  std::filesystem::create_directories(overrides);
  // The temporary stream closes at the end of this statement, so the file is complete before any
  // later command can read it.
  std::ofstream(overrides / "providers.json", std::ios::binary) << manifest.dump();
}

void ChatEntryTest::use_gemini(const testing::FakeAiServer& server, bool as_default) {
  ASSERT_NO_FATAL_FAILURE(point_gemini_at(server));
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kGeminiApi, "gemini-test-key"));
  change_settings([&](storage::Settings& s) {
    if (as_default) s.ai.default_provider = storage::ProviderId::kGeminiApi;
    s.ai.models[storage::ProviderId::kGeminiApi] = "gemini-x-flash";
  });
}

void ChatEntryTest::install_claude(const std::string& script) {
  // Overwriting lets a test install a second script over the first; without the option the second
  // copy would throw.
  fs::copy_file(MIREUDAM_FAKE_TOOL, claude(), fs::copy_options::overwrite_existing);
  std::ofstream(claude().string() + ".script", std::ios::binary)
      << "case --version\nout 2.1.0 (Claude Code)\ncase *\n" << script;
}

// Reads the log afresh on each call and keeps its order. Logged calls with the arguments
// "--version" and then "-p hi" give one run, the second.
std::vector<json> ChatEntryTest::claude_runs() const {
  std::vector<json> runs;
  for (json& call : testing::fake_tool_calls(claude())) {
    const auto args = testing::call_args(call);
    if (std::find(args.begin(), args.end(), "--version") == args.end()) {
      runs.push_back(std::move(call));
    }
  }
  return runs;
}

bool ChatEntryTest::wait_for_claude_runs(std::size_t count, int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The count is checked before the deadline, so runs already logged succeed even with zero
  // seconds. More runs than asked for also count as success.
  while (claude_runs().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ChatEntryTest::release() const { std::ofstream(release_file()) << "go"; }

std::vector<std::string> ChatEntryTest::runs_left() const {
  std::vector<std::string> names;
  std::error_code ignored;
  // The search goes through all depths, since the work folder lies somewhere below ProgramData.
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::recursive_directory_iterator(tools_.path() / "ProgramData", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("run-")) names.push_back(name);
  }
  return names;
}

std::vector<json> ChatEntryTest::progress(const std::string& key) const {
  std::vector<json> out;
  for (const auto& event : harness_->events().events()) {
    if (event.event != "chat:progress") continue;
    json payload = json::parse(event.payload);
    // An empty key short-circuits the test, so targetKey is only required of a payload when a key
    // is asked for.
    if (key.empty() || payload.at("targetKey") == key) out.push_back(std::move(payload));
  }
  return out;
}

std::optional<std::string> arg_after(const json& call, const std::string& flag) {
  const auto args = testing::call_args(call);
  const auto at = std::find(args.begin(), args.end(), flag);
  // A flag that is the last argument has no value and also gives none. For "--model sonnet -p",
  // asking for "--model" gives "sonnet" and asking for "-p" gives none.
  if (at == args.end() || at + 1 == args.end()) return std::nullopt;
  return *(at + 1);
}

}  // namespace mireudam::chat::test
