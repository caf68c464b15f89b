// The in-app setup of Claude Code and Codex: check, install when missing (the direct download
// first, npm second), run the tool's own login while watching what it prints, and report each
// step as an "ai:setup" event through the host. The flow takes one thing at a time from a single
// queue fed by the programs' output and exit reports, the status timer, the teacher's inputs and
// the cancellation. Every program it started is ended before it returns, except one that had
// already ended. The closing event is the caller's (closing_setup_event).
// Thread rule: run_cli_setup blocks its thread; the host is called from that thread and from the
// installer's progress reports.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "aisetup/internal/install_error.h"
#include "aisetup/internal/setup_event.h"
#include "aisetup/internal/setup_launcher.h"
#include "aisetup/setup_registry.h"
#include "providers/ai_error.h"
#include "providers/cli_locator.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai::setup {

struct SetupStatus {
  bool installed = false;
  bool logged_in = false;
  std::optional<std::string> plan;
};

// What the flow needs of the rest of the program.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual SetupStatus status(storage::ProviderId provider) = 0;
  virtual std::optional<CliCandidate> locate(storage::ProviderId provider) = 0;
  // Sends the event; a failure is logged, never reported.
  virtual void emit(const SetupEvent& event) = 0;
  virtual Result<void, AiError> open_login_console(storage::ProviderId provider,
                                                   const CliCandidate& candidate) = 0;
  virtual Result<void, InstallError> install(storage::ProviderId provider,
                                             const InstallProgressCallback& progress,
                                             std::stop_token stop) = 0;
};

struct SetupConfig {
  std::chrono::milliseconds status_interval{2'000};
  std::chrono::milliseconds login_limit{600'000};   // from the start of the login
  std::chrono::milliseconds script_limit{600'000};  // for the npm install
  SetupHost* host = nullptr;
  const SetupLauncher* launcher = nullptr;
  // Where node and npm are looked for (PATH, then these places), and HOME for npm's prefix.
  const EnvironmentSource* environment = &process_environment();
  std::vector<std::filesystem::path> node_locations = {"/usr/bin/node", "/usr/local/bin/node"};
  std::vector<std::filesystem::path> npm_cli_locations = {"/usr/share/nodejs/npm/bin/npm-cli.js"};
};

SetupOutcome run_cli_setup(const SetupConfig& config, storage::ProviderId provider,
                           std::stop_token stop, SetupInputStream& inputs);

// The installing event for a progress report of the direct install.
SetupEvent install_progress(storage::ProviderId provider, const InstallProgress& progress);
SetupEvent device_code_event(storage::ProviderId provider);

}  // namespace mireudam::ai::setup
