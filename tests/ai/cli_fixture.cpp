/*
 * Builds a private folder tree in which copies of a fake tool play the command-line programs, and
 * reads back what each run received. A test installs a tool with its script, makes a provider over
 * the fixture's runner and work folder, runs it, and then looks at calls(). The free functions
 * below take one logged JSON call apart: argv and env are arrays of strings, while stdin and file
 * contents are base64.
 */
#include "cli_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ai/runtime/provider_manifest_source.h"
#include "support/process_probe.h"
#include "util/base64.h"

namespace mireudam::ai::testing {

namespace fs = std::filesystem;

CliFixture::CliFixture() {
  fs::create_directories(bin());
  fs::create_directories(base());
  fs::create_directories(temp_.path() / "home");
  // Keys and tokens sit in the program's environment: none of them may reach a tool.
  environment_ = std::make_unique<FixedEnvironment>(ChildEnv{
      {"PATH", bin().string()},
      {"HOME", (temp_.path() / "home").string()},
      {"OPENAI_API_KEY", "sk-secret"},
      {"GITHUB_TOKEN", "ghp-secret"},
      {"NODE_OPTIONS", "--require /tmp/x.js"},
      {"LANG", "ko_KR.UTF-8"},
  });
  runner_ = std::make_unique<ProcessRunner>(*environment_);
  state_ = std::make_unique<AiWorkFolderState>(
      storage::AiWorkFolderConfig{base(), temp_.path() / "ai-sandbox.txt"}, fs::path(), random_);
  // work_folder() reads the state's current folder, so one is chosen before any test body runs.
  // GoogleTest's ASSERT macros cannot be used in a constructor, hence EXPECT.
  auto chosen = state_->repick();
  EXPECT_TRUE(chosen) << (chosen ? "" : chosen.error());
}

fs::path CliFixture::install(const std::string& name, const std::string& script) const {
  const fs::path program = bin() / name;
  // Overwriting lets a test install the same name again with another script.
  fs::copy_file(MIREUDAM_FAKE_TOOL, program, fs::copy_options::overwrite_existing);
  // The script's name is the program's plus ".script", as in bin/node.script. The temporary stream
  // closes at the end of this statement, so the text is written out before the path is returned.
  std::ofstream(program.string() + ".script", std::ios::binary) << script;
  return program;
}

// Here the fake tool plays node with an empty script of its own, and the test's script goes into
// cli.js below the "#!" line. bin/claude is only a link to cli.js. create_symlink throws when the
// name exists, so call this once per fixture and not after installing "claude".
void CliFixture::install_npm_claude(const std::string& script) const {
  install("node", "");
  const fs::path package = temp_.path() / "lib" / "node_modules" / "@anthropic-ai" / "claude-code";
  fs::create_directories(package);
  std::ofstream(package / "cli.js", std::ios::binary) << "#!/usr/bin/env node\n" << script;
  fs::permissions(package / "cli.js", fs::perms::owner_all);
  fs::create_symlink(package / "cli.js", bin() / "claude");
}

CliManifest CliFixture::builtin(storage::ProviderId kind) const {
  auto manifest = builtin_providers_manifest();
  EXPECT_TRUE(manifest);
  return *manifest->providers.cli(kind);
}

std::unique_ptr<CliProvider> CliFixture::provider(storage::ProviderId kind,
                                                  const std::optional<CliManifest>& section,
                                                  std::optional<fs::path> source) {
  CliSetup setup{kind, section ? *section : builtin(kind), std::move(source)};
  CliServices services{*runner_, *state_, clock_, random_, *environment_};
  return std::make_unique<CliProvider>(std::move(setup), services, false);
}

std::vector<nlohmann::json> CliFixture::calls(const std::string& name) const {
  // A program that never ran has no log: the stream fails to open, the loop reads nothing and the
  // list is empty. A line that is not valid JSON throws.
  std::ifstream in(bin() / (name + ".calls"), std::ios::binary);
  std::vector<nlohmann::json> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::vector<std::string> CliFixture::runs_left() const {
  std::vector<std::string> names;
  // Directory order is unspecified, so a test expecting several names should not rely on their
  // order.
  for (const auto& entry : fs::directory_iterator(work_folder())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("run-")) names.push_back(name);
  }
  return names;
}

std::string call_stdin(const nlohmann::json& call) {
  // Undecodable input comes back as a marker text, so a comparison fails with something readable.
  return util::base64_decode(call.at("stdin").get<std::string>()).value_or("<bad base64>");
}

std::vector<std::string> call_args(const nlohmann::json& call) {
  auto argv = call.at("argv").get<std::vector<std::string>>();
  // Skips argv[0], the program itself; argv must hold at least that entry.
  return std::vector<std::string>(argv.begin() + 1, argv.end());
}

std::optional<std::string> call_env(const nlohmann::json& call, const std::string& name) {
  for (const auto& entry : call.at("env")) {
    const std::string text = entry.get<std::string>();
    // The "=" keeps "PATH" from matching "PATHEXT=...". A variable set to nothing gives an empty
    // string, an absent one gives nullopt.
    if (text.starts_with(name + "=")) return text.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> call_file(const nlohmann::json& call, const char* listing,
                                     const std::string& name) {
  const auto& files = call.at(listing);
  // Gives nothing for a file that is not listed or was listed without content. The listing itself
  // must exist, or at() above throws.
  if (!files.contains(name) || !files.at(name).contains("base64")) return std::nullopt;
  return util::base64_decode(files.at(name).at("base64").get<std::string>());
}

std::string everything_received(const nlohmann::json& call) {
  // The dump holds stdin and files only as base64, where a search for a plain secret would miss
  // them, so their decoded bytes are added. The line breaks keep neighbouring pieces from joining
  // into a false match.
  std::string all = call.dump() + "\n" + call_stdin(call) + "\n";
  for (const char* listing : {"files", "parentFiles"}) {
    for (const auto& [name, entry] : call.at(listing).items()) {
      all += name + "\n";
      if (entry.contains("base64")) {
        all += util::base64_decode(entry.at("base64").get<std::string>()).value_or("") + "\n";
      }
    }
  }
  return all;
}

bool pids_end_within(const std::vector<nlohmann::json>& calls, int seconds) {
  std::vector<pid_t> pids;
  for (const auto& call : calls) {
    pids.push_back(call.at("pid").get<pid_t>());
    if (const pid_t grandchild = call.at("grandchild").get<pid_t>(); grandchild > 0) {
      pids.push_back(grandchild);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    bool alive = false;
    for (const pid_t pid : pids) {
      // A pid with no state is taken as ended, like a zombie.
      const auto state = ::mireudam::testing::process_state(pid);
      if (state && *state != 'Z') alive = true;
    }
    if (!alive) return true;
    // Tested after the scan, so even a limit of 0 seconds gets one full look at the processes.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace mireudam::ai::testing
