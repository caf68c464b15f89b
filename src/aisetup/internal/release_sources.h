// Where the command-line tools are published and how their releases are read: the download
// addresses, the release targets of this machine, the version texts, the Codex release listing
// and its checksum list. Pure reading and checking; nothing is downloaded here.
// Thread rule: pure functions; the patterns are compiled once and shared.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aisetup/internal/download_client.h"
#include "aisetup/internal/install_error.h"
#include "util/result.h"

namespace mireudam::ai::setup {

// The four HTTPS bases with their fixed paths. The product uses public_release_sources(); tests
// hand in loopback ones.
struct ReleaseSources {
  std::string claude_base;      // the Claude Code download server, ".../claude-code-releases"
  std::string codex_base;       // the Codex release server, ".../codex"
  std::string codex_listing;    // ".../repos/openai/codex/releases/latest"
  std::string github_download;  // ".../openai/codex/releases/download"
};
ReleaseSources public_release_sources();

// The hosts each in-app setup reaches, in a fixed order, for the school's IT staff: Claude Code's
// four, Codex's seven, OpenRouter's one. Kept here so that they follow the addresses above.
struct SetupDomains {
  std::vector<std::string> claude;
  std::vector<std::string> codex;
  std::vector<std::string> openrouter;
};
const SetupDomains& public_setup_domains();

// The release names of this machine, from uname's machine name ("x86_64", "aarch64").
struct ReleaseTargets {
  std::string claude_platform;  // "linux-x64", "linux-arm64"
  std::string codex_target;     // "x86_64-unknown-linux-musl", "aarch64-unknown-linux-musl"
};
ReleaseTargets release_targets(std::string_view machine);
// The machine name of this computer.
std::string this_machine();

// The program file name of Claude Code on the download server.
inline constexpr std::string_view kClaudeProgramFile = "claude";

// A Claude Code version as the download server writes it ("2.0.14").
bool is_claude_version(std::string_view text);
// The version of a Codex tag ("rust-v1.2.3", "v1.2.3", "1.2.3"), or nothing.
std::optional<std::string> normalize_codex_version(std::string_view tag);
// The version at the end of one line of a `--version` output, or nothing.
std::optional<std::string> version_at_line_end(std::string_view line);

// base (trailing "/" removed) + "/rust-v" + version + "/" + name.
std::string github_asset_url(std::string_view base, std::string_view version,
                             std::string_view name);

// The fallback pair: the GitHub download base and the version.
using GithubFallback = std::pair<std::string, std::string>;

Result<ReleaseAsset, InstallError> find_release_asset(const nlohmann::json& assets,
                                                      std::string_view name,
                                                      const std::optional<GithubFallback>& github);

struct CodexRelease {
  std::string version;
  ReleaseAsset package;
  ReleaseAsset sums;
};
Result<CodexRelease, InstallError> read_codex_release(
    const nlohmann::json& listing, const ReleaseTargets& targets,
    const std::optional<std::string>& github_base);

// The normalised SHA-256 of `name` in a checksum list, or nothing.
std::optional<std::string> checksum_from_sums(std::string_view sums, std::string_view name);

}  // namespace mireudam::ai::setup
