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

#include "platform/random.h"
#include "providers/ai_work_folder.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "support/command_harness.h"
#include "support/fake_tool_calls.h"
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
  // The clock the providers of provider() read; the system clock unless a test sets another.
  const util::Clock* provider_clock_ = &clock_;
  std::unique_ptr<AiWorkFolderState> state_;
};

// The calls-log readers, shared with the other areas' tests.
using ::mireudam::testing::call_args;
using ::mireudam::testing::call_env;
using ::mireudam::testing::call_file;
using ::mireudam::testing::call_stdin;
using ::mireudam::testing::everything_received;
using ::mireudam::testing::pids_end_within;

}  // namespace mireudam::ai::testing
