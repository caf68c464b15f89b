#include "commands/ai_prepare_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "providers/provider.h"
#include "storage/data_paths.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;

// Provider and one-shot runner in one object, so as_sync can hand out this and no second object
// has to be kept alive.
class StandInProvider final : public ai::Provider, public ai::SyncRun {
 public:
  // Keeps the address of the script, not a copy: the script may still be empty here and be set
  // later, and it has to outlive the provider.
  StandInProvider(storage::ProviderId id, const RunScript* script) : id_(id), script_(script) {}
  storage::ProviderId id() const override { return id_; }
  ai::ProviderMode mode() const override {
    return id_ == storage::ProviderId::kClipboard ? ai::ProviderMode::kRoundtrip
                                                  : ai::ProviderMode::kSync;
  }
  ai::ProviderStatus status(bool) const override {
    ai::ProviderStatus status;
    status.id = id_;
    status.mode = mode();
    return status;
  }
  const ai::SyncRun* as_sync() const override {
    // Looked up on each call, so assigning a script switches the runner on and clearing it
    // switches it off. The clipboard has no runner even when a script is set.
    return id_ == storage::ProviderId::kClipboard || !*script_ ? nullptr : this;
  }
  Result<ai::RunOutput, ai::AiError> run(const ai::RunRequest& request,
                                         const ai::RunOptions& options,
                                         std::stop_token stop) const override {
    // An empty script would throw std::bad_function_call here; going through as_sync first rules
    // that out.
    return (*script_)(request, options, stop);
  }
  const ai::Roundtrip* as_roundtrip() const override { return nullptr; }

 private:
  storage::ProviderId id_;
  const RunScript* script_;
};

template <class Section>
std::function<std::unique_ptr<ai::Provider>(const Section&, const ai::ProviderContext&)>
stand_in(const RunScript* script) {
  return [script](const Section&, const ai::ProviderContext& context) {
    return std::make_unique<StandInProvider>(context.id, script);
  };
}

}  // namespace

AiCommandTest::AiCommandTest(bool runtime_breaks,
                             const std::function<void(ai::AiRuntimeServices&)>& adjust,
                             const state::ConnectServices* connect) {
  ai_services_.factory = {stand_in<ai::ClipboardManifest>(&run_script_),
                          stand_in<ai::CliManifest>(&run_script_),
                          stand_in<ai::HttpManifest>(&run_script_)};
  // Short enough that a scripted run of 100 ms spans several progress ticks.
  ai_services_.progress_interval = std::chrono::milliseconds(20);
  ai_services_.clipboard = &clipboard_;
  ai_services_.clock = &clock_;
  ai_services_.url_opener = opener_.opener();
  if (runtime_breaks) {
    // A lone opening brace is not valid JSON, so the built-in manifest cannot be parsed.
    ai_services_.builtin_manifest = []() -> std::optional<std::string_view> { return "{"; };
  }
  // Runs after the defaults are in place, so a test can override any of them, and before the
  // harness receives the services.
  if (adjust) adjust(ai_services_);
  testing::HarnessOptions options;
  options.paths = [](const std::filesystem::path& folder) {
    storage::DataPaths paths = storage::build_data_paths(folder, folder, false, false);
    paths.ai_work_dir = folder / "ai-work";
    std::filesystem::create_directories(paths.ai_work_dir);
    // Replaces the mode instead of adding to it, which drops the group and other bits the umask
    // may have left: tool runs want a folder that only this account uses.
    std::filesystem::permissions(paths.ai_work_dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return paths;
  };
  // The store and the AI runtime share one fake clock, so their times agree.
  options.services.store.clock = &clock_;
  options.services.ai_runtime = &ai_services_;
  options.services.connect = connect;
  harness_ = std::make_unique<testing::CommandHarness>(std::move(options));
}

// A failed command is recorded but does not stop the test here; the null returned then makes a
// following .at() throw. A command that succeeds with null returns the same value, so it is the
// EXPECT that tells the two apart.
nlohmann::ordered_json AiCommandTest::ok(std::string_view name, json args) {
  dispatch::CommandReply reply = harness_->invoke("main", name, std::move(args));
  EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
  if (!reply.ok()) return nullptr;
  return testing::reply_value(reply);
}

nlohmann::ordered_json AiCommandTest::refused(std::string_view name, json args) {
  dispatch::CommandReply reply = harness_->invoke("main", name, std::move(args));
  EXPECT_FALSE(reply.ok()) << name << " answered " << reply.json();
  return nlohmann::ordered_json::parse(reply.json());
}

std::string AiCommandTest::student(const std::string& name, int no) {
  json input = {{"name", name}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", no}};
  return ok("student_save", {{"input", input}}).at("id");
}

std::string AiCommandTest::homeroom(const std::vector<std::string>& members) {
  json input = {{"name", "1-1"},  {"kind", "homeroom"},    {"schoolYear", 2026},
                {"grade", 1},     {"memberIds", members}};
  return ok("class_save", {{"input", input}}).at("id");
}

// The defaults are merged with `extra` last, so a member of the same name replaces the default
// whole, a list included. For example, an `extra` with "tags" supplants the empty array.
std::string AiCommandTest::note(const std::string& student_id, const std::string& section,
                                const std::string& activity, json extra) {
  json input = {{"studentId", student_id}, {"date", "2026-03-02"},
                {"domain", "행동"},         {"activity", activity},
                {"evidence", activity + " 장면을 봄"}, {"tags", json::array()},
                {"sectionKeys", {section}}};
  input.update(extra);
  return ok("note_save", {{"input", input}}).at("id");
}

// Reads the whole settings object, edits it and writes all of it back, so members the callback
// leaves alone keep their values.
void AiCommandTest::change_settings(const std::function<void(json&)>& change) {
  json settings = json::parse(harness_->invoke("main", "settings_get").json());
  change(settings);
  ok("settings_set", {{"next", settings}});
}

std::vector<std::string> AiCommandTest::pending_files() {
  std::vector<std::string> names;
  std::error_code ignored;
  const auto folder = harness_->state().paths().ai_pending_dir;
  // With the error code, a folder that does not exist gives an empty list instead of an exception.
  // The order of the names is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Lines keep their order within a file, but the order of files is unspecified, so back() is sure
// to be the newest line only while the log is a single file.
std::vector<json> AiCommandTest::log_lines() {
  std::vector<json> lines;
  std::error_code ignored;
  const auto folder = harness_->state().paths().ai_log_dir;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(json::parse(line));
    }
  }
  return lines;
}

}  // namespace mireudam::commands::test
