// A bin folder holding copies of the fake tool under the names a test needs, a private AI work
// folder, a runner with an injected environment, and CLI providers over them. The fake appends
// one JSON line per invocation to "<program>.calls", so "nothing was started" is a missing line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_work_folder.h"
#include "ai/launch_policy.h"
#include "ai/process_runner.h"
#include "ai/providers/cli_provider.h"
#include "platform/random.h"
#include "support/command_harness.h"
#include "util/clock.h"

namespace mireudam::ai::testing {

class CliFixture : public ::testing::Test {
 protected:
  CliFixture();

  std::filesystem::path bin() const { return temp_.path() / "bin"; }
  std::filesystem::path base() const { return temp_.path() / "base"; }
  // Copies the fake tool to bin/<name> with `script` beside it.
  std::filesystem::path install(const std::string& name, const std::string& script) const;
  // Claude Code found as node running the package's cli.js, which holds `script`.
  void install_npm_claude(const std::string& script) const;
  // The built-in section of `kind`, optionally changed by the test, as a provider.
  std::unique_ptr<CliProvider> provider(storage::ProviderId kind,
                                        const std::optional<CliManifest>& section = std::nullopt,
                                        std::optional<std::filesystem::path> source = std::nullopt);
  CliManifest builtin(storage::ProviderId kind) const;
  // Every line the program `name` logged.
  std::vector<nlohmann::json> calls(const std::string& name) const;
  // The "run-" entries left in the work folder.
  std::vector<std::string> runs_left() const;
  std::filesystem::path work_folder() const { return state_->current(); }

  ::mireudam::testing::TempDir temp_;
  std::unique_ptr<FixedEnvironment> environment_;
  std::unique_ptr<ProcessRunner> runner_;
  platform::SystemRandom random_;
  util::SystemClock clock_;
  std::unique_ptr<AiWorkFolderState> state_;
};

// The standard input a call received.
std::string call_stdin(const nlohmann::json& call);
// The arguments after the program.
std::vector<std::string> call_args(const nlohmann::json& call);
// Whether the call's environment holds NAME=VALUE / any NAME.
std::optional<std::string> call_env(const nlohmann::json& call, const std::string& name);
// The decoded content of a file in the call's working folder ("files") or run folder.
std::optional<std::string> call_file(const nlohmann::json& call, const char* listing,
                                     const std::string& name);
// Everything a call received, as bytes: argv, environment, stdin and both folders' files.
std::string everything_received(const nlohmann::json& call);
// Whether every pid the calls logged has ended (zombies count) within `seconds`.
bool pids_end_within(const std::vector<nlohmann::json>& calls, int seconds);

}  // namespace mireudam::ai::testing
