// The direct install of a missing command-line tool: the current version, its release manifest and
// the program file for this machine from the publisher's server, the file checked against the
// manifest's SHA-256, then the program's own "install latest". The downloaded file lives only in
// its version folder, which is removed whatever the outcome.
// Thread rule: a blocking call; any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "aisetup/internal/install_error.h"
#include "aisetup/internal/release_sources.h"
#include "providers/launch_policy.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai::setup {

// What an install is handed: the addresses, this machine's release names, the environment the
// home folder and the installer's environment come from, and (tests) the trusted authorities.
struct InstallContext {
  ReleaseSources sources = public_release_sources();
  ReleaseTargets targets = release_targets(this_machine());
  const EnvironmentSource* environment = &process_environment();
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds installer_limit = std::chrono::seconds(600);
  // How long the Codex release server may take before GitHub is asked instead.
  std::chrono::milliseconds codex_server_limit = std::chrono::seconds(30);
};

// Installs the tool of `provider`. claude-cli: the Claude Code install; codex-cli: the Codex
// package install (ai/setup/codex_install.h); any other provider has no direct install and fails
// with its id as the message (installFailed).
Result<void, InstallError> install_cli_tool(const InstallContext& context,
                                            storage::ProviderId provider,
                                            const InstallProgressCallback& progress,
                                            std::stop_token stop);

}  // namespace mireudam::ai::setup
