// Runs a downloaded or installed tool program and waits for it: the Claude Code installer and the
// check that an installed tool answers with the expected version. Every way out either sees the
// program end by itself or ends it (with its process group and session) and waits for its exit
// report, so no installer is left running behind a failed or cancelled run.
// Thread rule: blocking calls; any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "aisetup/internal/install_error.h"
#include "aisetup/internal/setup_launcher.h"
#include "util/result.h"

namespace mireudam::ai::setup {

inline constexpr std::size_t kInstallerOutputLimit = 65536;

// Starts `command` (always in the kill-on-close kind, without input) and waits for the first of
// its end, `limit` and `stop`. Exit 0: the output collected while it was shorter than 65,536
// bytes. Otherwise "취소했습니다", "설치가 끝나지 않았습니다", the launcher's error, or the trimmed
// output's last 400 characters with the kind its text shows (installFailed when it shows none).
Result<std::string, InstallError> run_installer_program(const SetupLauncher& launcher,
                                                        SetupCommand command,
                                                        std::chrono::milliseconds limit,
                                                        std::stop_token stop);

// Whether the regular file `program` answers `--version` (within 60 s) with a line ending in
// exactly `expected`. Any failure answers no; a folder or a missing file runs nothing.
bool installed_version_matches(const SetupLauncher& launcher,
                               const std::filesystem::path& program, std::string_view expected,
                               std::stop_token stop,
                               std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace mireudam::ai::setup
