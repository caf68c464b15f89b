/*
 * Builds a private world for provider tests inside one temporary folder: fake programs in bin, a
 * home, and a base under which the AI work folder is picked. The constructor prepares the folders,
 * the environment, the runner and the work-folder state in that order. A test then installs a
 * scripted fake, asks for a provider over those shared parts, and reads back the calls the fake
 * logged or the run folders that remain. The provider is handed references to the fixture's
 * members, so it should not outlive the fixture.
 */
#include "cli_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "providers/internal/provider_manifest_source.h"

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
  // A test constructor cannot use the ASSERT macros, since they return from the function, so a
  // failed pick is recorded with EXPECT.
  auto chosen = state_->repick();
  EXPECT_TRUE(chosen) << (chosen ? "" : chosen.error());
}

fs::path CliFixture::install(const std::string& name, const std::string& script) const {
  const fs::path program = bin() / name;
  // Overwriting lets a test install the same name again; the script file is replaced along with
  // the program.
  fs::copy_file(MIREUDAM_FAKE_TOOL, program, fs::copy_options::overwrite_existing);
  std::ofstream(program.string() + ".script", std::ios::binary) << script;
  return program;
}

void CliFixture::install_npm_claude(const std::string& script) const {
  install("node", "");
  const fs::path package = temp_.path() / "lib" / "node_modules" / "@anthropic-ai" / "claude-code";
  fs::create_directories(package);
  std::ofstream(package / "cli.js", std::ios::binary) << "#!/usr/bin/env node\n" << script;
  fs::permissions(package / "cli.js", fs::perms::owner_all);
  // create_symlink throws if bin/claude already exists, so this cannot follow install("claude", …)
  // or run twice in one test.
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
  // provider_clock_ is read at this moment. A test that wants another clock must set it before it
  // calls provider().
  CliServices services{*runner_, *state_, *provider_clock_, random_, *environment_};
  return std::make_unique<CliProvider>(std::move(setup), services, false);
}

std::vector<nlohmann::json> CliFixture::calls(const std::string& name) const {
  return ::mireudam::testing::fake_tool_calls(bin() / name);
}

std::vector<std::string> CliFixture::runs_left() const {
  std::vector<std::string> names;
  // The iteration order of a directory is unspecified, so callers should not rely on the order of
  // the names.
  for (const auto& entry : fs::directory_iterator(work_folder())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("run-")) names.push_back(name);
  }
  return names;
}

}  // namespace mireudam::ai::testing
