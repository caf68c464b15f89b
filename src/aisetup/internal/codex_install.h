// The Codex package install: the current release from the Codex release server (GitHub when it
// fails or is too slow), its checksum list and the package for this machine, the package checked
// against the list and unpacked into a folder of its own version, then a "current" link and the
// user's Codex bin folder pointed at it and that folder put on the teacher's login PATH. Every
// installed version stays in its folder; a repeated install of a complete version only repairs
// the links. An install lock file serialises installs across processes.
//
// Folders (H = $CODEX_HOME when set and not empty, else ~/.codex; root = H/packages/standalone):
//   root/releases/<version>-<target>/   one unpacked package (bin/codex, codex-package.json)
//   root/current                        link to the package in use
//   root/auto-update-version            that package's folder name, nothing else
//   root/install.lock                   held while an install works on these folders
//   <local app data>/Programs/OpenAI/Codex/bin   link to root/current/bin
// Thread rule: a blocking call; any thread.
#pragma once

#include <filesystem>
#include <stop_token>

#include "aisetup/internal/cli_install.h"
#include "aisetup/internal/download_client.h"
#include "aisetup/internal/install_error.h"
#include "aisetup/internal/release_sources.h"
#include "util/result.h"

namespace mireudam::ai::setup {

inline constexpr std::string_view kCodexSumsName = "codex-package_SHA256SUMS";

// The current Codex release: the release server's listing within the context's limit, else
// GitHub's. Both failing joins the messages with " / ", networkBlocked when the first was.
Result<CodexRelease, InstallError> find_codex_release(const InstallContext& context,
                                                      const DownloadClient& client);

// Whether `folder` holds a whole package: a codex-package.json that parses, and the program
// files its layout needs.
bool codex_package_complete(const std::filesystem::path& folder);

Result<void, InstallError> install_codex_package(const InstallContext& context,
                                                 const DownloadClient& client,
                                                 const InstallProgressCallback& progress,
                                                 std::stop_token stop);

}  // namespace mireudam::ai::setup
