#include "agent_run_fixture.h"

#include <fstream>
#include <utility>

#include "providers/credential_store.h"
#include "providers/http/http_provider.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/manifest.h"
#include "providers/program_services.h"
#include "storage/record_store.h"
#include "support/fake_tool_calls.h"

namespace mireudam::chat::agent::test {

namespace fs = std::filesystem;
using nlohmann::json;
using storage::ProviderId;

void AgentRunFixture::SetUp() {
  AgentFixture::SetUp();
  fs::create_directories(bin());
  fs::create_directories(root_.path() / "home");
  paths_.ai_work_dir = root_.path() / "ai-work";
  paths_.ai_work_config.reset();
  fs::create_directories(paths_.ai_work_dir);
  // replace sets the mode to exactly owner read, write and execute, whatever the umask gave the
  // new folder.
  fs::permissions(paths_.ai_work_dir, fs::perms::owner_all, fs::perm_options::replace);
}

// Puts the fake tool in bin() under the given name with its script beside it. Installing the same
// name again overwrites both, so a test can change the script between runs.
void AgentRunFixture::install(const std::string& name, const std::string& script) const {
  const fs::path program = bin() / name;
  fs::copy_file(MIREUDAM_FAKE_TOOL, program, fs::copy_options::overwrite_existing);
  // The version and features probes get fixed replies of their own, and the caller's script sits
  // under the catch-all case, so it describes only the real run.
  std::ofstream(program.string() + ".script", std::ios::binary)
      << "case --version\nout 2.1.0\ncase features\nout sqlite stable true\ncase *\n" << script;
}

// Drops the same two probes that install() answers, judged by the first argument, so that back()
// gives a real run. A call with no arguments at all is kept.
std::vector<json> AgentRunFixture::runs(const std::string& name) const {
  std::vector<json> out;
  for (json& call : mireudam::testing::fake_tool_calls(bin() / name)) {
    const auto args = mireudam::testing::call_args(call);
    if (!args.empty() && (args[0] == "features" || args[0] == "--version")) continue;
    out.push_back(std::move(call));
  }
  return out;
}

// Builds the runtime over the fixture's folders, store and secrets. A manifest, if given, is
// written as an override file before the runtime is built.
void AgentRunFixture::build_runtime(const std::optional<json>& manifest, ai::ChildEnv extra_env) {
  if (manifest) write_file("overrides/providers.json", manifest->dump());
  // PATH holds bin() alone, so a tool name looked up there finds the fake and not a program
  // installed on the machine.
  ai::ChildEnv env{{"PATH", bin().string()},
                   {"HOME", (root_.path() / "home").string()},
                   {"LANG", "ko_KR.UTF-8"}};
  // Extra pairs are appended; one that repeats PATH, HOME or LANG does not replace the earlier
  // entry in this list.
  for (auto& pair : extra_env) env.push_back(std::move(pair));
  environment_ = std::make_unique<ai::FixedEnvironment>(std::move(env));
  runner_ = std::make_unique<ai::ProcessRunner>(*environment_);
  ai::AiRuntimeServices services;
  services.factory = ai::program_provider_factory();
  // The CLI maker is replaced so that providers get the fixture's clock, random source and
  // environment. It captures this, so the fixture has to outlive the runtime.
  services.factory.cli = [this](const ai::CliManifest& section,
                                const ai::ProviderContext& context) {
    ai::CliSetup setup{context.id, section, context.manifest_source};
    const ai::CliServices cli{context.runner, context.work_folder, clock_real_, random_real_,
                              *environment_};
    return std::make_unique<ai::CliProvider>(std::move(setup), cli, context.override_active);
  };
  // The original maker is copied out before the member is overwritten, and the lambda holds that
  // copy; calling services.factory.http from inside it would lead back to the replacement.
  const ai::HttpMaker http = services.factory.http;
  services.factory.http = [this, http](const ai::HttpManifest& section,
                                       const ai::ProviderContext& context) {
    // Works on a copy because the section is const. Only the base address changes: Gemini goes to
    // gemini_, every other HTTP provider to openai_.
    ai::HttpManifest pointed = section;
    pointed.default_base_url =
        context.id == ProviderId::kGeminiApi ? gemini_.base_url() : openai_.base_url();
    return http(pointed, context);
  };
  services.runner = runner_.get();
  services.secrets = &secrets_;
  // The runtime reads the store the tools write; the fixture owns it.
  std::shared_ptr<const storage::RecordStoreRead> records(store_.get(),
                                                          [](const storage::RecordStoreRead*) {});
  // ASSERT_TRUE returns from this helper only, so after a failed build the calling test carries
  // on, without the new runtime and the secrets below.
  auto built = ai::build_ai_runtime(paths_, records, services);
  ASSERT_TRUE(built) << built.error().message;
  runtime_ = *built;
  ASSERT_TRUE(ai::write_secret(secrets_, ProviderId::kOpenaiCompat, "sk-test"));
  ASSERT_TRUE(ai::write_secret(secrets_, ProviderId::kGeminiApi, "AIza-test"));
}

// Call after build_runtime(), since the runtime pointer is taken here. The start time is taken
// here too, so make the parameters just before the run rather than sharing them between runs.
AgentRunParams AgentRunFixture::params(ProviderId provider) const {
  AgentRunParams params;
  params.runtime = runtime_.get();
  params.provider = provider;
  params.model = provider == ProviderId::kCodexCli ? "gpt-test" : "claude-requested";
  params.time_limit = std::chrono::seconds(60);
  params.request.prompt = "[학생] 학생A\n자료를 읽고 행동특성을 써 주세요.";
  params.request.nonce = "a1b2c3";
  params.request.system_prompt = "너는 담임교사를 돕는다.";
  params.job_key = "student:S1";
  params.request_id = tools::test::kRequestId;
  // params() is const, but the callback has to record into progress_, hence the cast. Entries from
  // successive runs pile up in the same list, so a later run's texts follow the earlier ones.
  params.progress = [this](const ai::ChatProgress& progress) {
    const_cast<AgentRunFixture*>(this)->progress_.push_back(progress);
  };
  params.started = std::chrono::steady_clock::now();
  if (provider == ProviderId::kOpenaiCompat) params.base_url = openai_.base_url();
  return params;
}

Result<AgentRunOutcome, ai::AiError> AgentRunFixture::run(const AgentRunParams& params,
                                                          tools::ToolContext& context) const {
  return agent_run(params, context, table_);
}

void AgentRunFixture::put_behavior_note() {
  storage::Note note = storage::test::make_note("N-S1", "S1");
  note.date = "2026-03-02";
  note.activity = "수업";
  note.evidence = "과학 탐구 발표에서 실험 설계를 맡았다.";
  note.fields.section_keys = {"behavior"};
  // The note is saved through the state of this write handle, which stays alive until the function
  // returns.
  auto locked = store_->write();
  ASSERT_TRUE(storage::persist_note_record(locked.state(), note));
}

// Every row with the name gets the new body, which is why it is copied in the loop. If none
// matches, a new row is added for all three target kinds, and only then is the body moved.
void AgentRunFixture::replace_body(const std::string& name, tools::ToolBody body) {
  bool found = false;
  for (tools::ToolRow& row : table_) {
    if (row.name != name) continue;
    row.body = body;
    found = true;
  }
  if (!found) {
    table_.push_back({{tools::ToolTargetKind::kStudent, tools::ToolTargetKind::kRoom,
                       tools::ToolTargetKind::kGeneral},
                      name,
                      std::move(body)});
  }
}

// Both masking calls fail for any text, which lets a test drive the path where nothing can be
// masked.
Result<deid::ChatMaskedText, deid::MaskError> RefusingMasking::mask_for_chat(const std::string&) {
  return fail(deid::MaskError::rule("가릴 수 없음"));
}

Result<deid::ChatMaskedText, deid::MaskError> RefusingMasking::mask_with_aliases(
    const std::string&) {
  return fail(deid::MaskError::rule("가릴 수 없음"));
}

std::uint16_t config_port(const std::string& config) {
  const std::string url = json::parse(config).at("mcpServers").at("mrd").at("url");
  const std::size_t colon = url.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// Looks at every depth and matches files as well as folders. If the work folder cannot be opened,
// the error code keeps it from throwing and the list is empty, just as after a full cleanup.
std::vector<std::string> AgentRunFixture::runs_left() const {
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(paths_.ai_work_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("run-")) left.push_back(name);
  }
  return left;
}

// One progress record can give several texts, in the order model, step, partial, label. The prefix
// keeps equal texts of different kinds apart.
std::vector<std::string> AgentRunFixture::progress_texts() const {
  std::vector<std::string> texts;
  for (const ai::ChatProgress& progress : progress_) {
    if (progress.model) texts.push_back("model " + *progress.model);
    if (progress.step) texts.push_back("step " + progress.step->now);
    if (progress.partial) texts.push_back("partial " + *progress.partial);
    if (progress.label) texts.push_back("label " + *progress.label);
  }
  return texts;
}

// servers is JSON text and is parsed before being embedded, so it lands as a real array or object
// and not as a quoted string; malformed text throws.
std::string claude_init(const std::string& model, const std::string& servers) {
  return "out " +
         json{{"type", "system"}, {"subtype", "init"}, {"model", model},
              {"mcp_servers", json::parse(servers)}}
             .dump() +
         "\n";
}

std::string claude_delta(const std::string& text) {
  return "out " +
         json{{"type", "stream_event"},
              {"event",
               {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}}}}
             .dump() +
         "\n";
}

// is_error sets both the subtype and the flag, so the two cannot disagree.
std::string claude_result(const std::string& text, bool is_error) {
  return "out " +
         json{{"type", "result"}, {"subtype", is_error ? "error" : "success"},
              {"is_error", is_error}, {"result", text}}
             .dump() +
         "\n";
}

}  // namespace mireudam::chat::agent::test
