/*
 * Installs the command-line tool of one provider. install_cli_tool builds a download client and
 * passes it to that provider's way of installing. Claude's way reads the latest version from the
 * download site, takes the checksum from that version's manifest, fetches the program into a
 * version folder under the home folder and runs it so that it installs itself. The first step that
 * fails ends the install with its error. Once the download has been tried, the version folder is
 * removed on success and failure alike.
 */
#include "aisetup/internal/cli_install.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "aisetup/internal/codex_install.h"
#include "aisetup/internal/download_client.h"
#include "aisetup/internal/installer_run.h"
#include "aisetup/internal/setup_launcher.h"
#include "json/json_scalar_read.h"
#include "platform/file_access.h"
#include "platform/path_removal.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {
namespace {

// `value` at `keys`, each an object member; nothing when any step is missing or not an object.
const nlohmann::json* member_at(const nlohmann::json& value,
                                std::initializer_list<std::string_view> keys) {
  // Moves one level down inside `value` per key, so the result points into it and holds only while
  // `value` lives unchanged.
  const nlohmann::json* at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

std::optional<std::uint64_t> non_negative_integer(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // Tested first because nlohmann counts unsigned numbers as integers too, and a value above the
  // int64 range would not survive the signed read below. 5 gives 5; -1 and 2.5 give nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// Removes the version folder whatever state it is in; a failure leaves it for the next install.
void remove_version_folder(const std::filesystem::path& folder) {
  (void)platform::remove_tree(folder);
}

Result<std::string, InstallError> latest_claude_version(const DownloadClient& client,
                                                        const std::string& base) {
  const std::string url = base + "/latest";
  auto response = send_download_request(client, url);
  if (!response) return fail(std::move(response).error());
  const std::string_view version = text::trim_white_space(response->body);
  // The text becomes part of URLs and of a folder name, so it must have the form of a version
  // before it is used.
  if (!is_claude_version(version)) {
    return fail(install_failed(fmt::format("{}: 버전을 읽지 못했습니다", url)));
  }
  return std::string(version);
}

Result<void, InstallError> install_claude_code(const InstallContext& context,
                                               const DownloadClient& client,
                                               const InstallProgressCallback& progress,
                                               std::stop_token stop) {
  const auto home = context.environment->get("HOME");
  if (!home || home->empty()) return fail(install_failed("홈 폴더를 알 수 없습니다"));
  std::string base = context.sources.claude_base;
  while (base.ends_with('/')) base.pop_back();

  auto version = latest_claude_version(client, base);
  if (!version) return fail(std::move(version).error());
  const std::string manifest_url = fmt::format("{}/{}/manifest.json", base, *version);
  auto manifest = fetch_json(client, manifest_url);
  if (!manifest) return fail(std::move(manifest).error());
  const std::string& platform = context.targets.claude_platform;
  const nlohmann::json* checksum = member_at(*manifest, {"platforms", platform, "checksum"});
  std::optional<std::string> sha;
  if (checksum != nullptr && checksum->is_string()) {
    sha = normalize_sha256_text(checksum->get_ref<const std::string&>());
  }
  // Without a checksum nothing is downloaded: a missing platform, a value that is not a string and
  // a text that normalize_sha256_text turns down all end here.
  if (!sha) {
    return fail(install_failed(fmt::format("{}: {} 값이 없습니다", manifest_url, platform)));
  }
  const std::filesystem::path folder =
      std::filesystem::path(*home) / ".claude" / "downloads" / *version;
  const std::filesystem::path program = folder / std::string(kClaudeProgramFile);
  // The size is optional, unlike the checksum: when it is missing or unusable, the target carries
  // none and the install goes on.
  DownloadTarget target{
      fmt::format("{}/{}/{}/{}", base, *version, platform, kClaudeProgramFile), *sha, program,
      non_negative_integer(member_at(*manifest, {"platforms", platform, "size"}))};
  if (auto downloaded = download_verified_file(client, target, progress, stop); !downloaded) {
    remove_version_folder(folder);
    return downloaded;
  }
  if (auto executable = platform::make_owner_executable(program); !executable) {
    remove_version_folder(folder);
    return fail(install_failed(executable.error().text));
  }
  if (progress) progress(InstallProgress{InstallProgressKind::kFinishing, 0});
  SetupCommand command;
  command.program = program;
  command.args = {"install", "latest"};
  auto ran = run_installer_program(SetupLauncher(*context.environment), std::move(command),
                                   context.installer_limit, stop);
  // Must come after the run, which starts the program from this folder, and before the result is
  // looked at, so that a failed installer leaves no download behind.
  remove_version_folder(folder);
  if (!ran) return fail(std::move(ran).error());
  return {};
}

}  // namespace

Result<void, InstallError> install_cli_tool(const InstallContext& context,
                                            storage::ProviderId provider,
                                            const InstallProgressCallback& progress,
                                            std::stop_token stop) {
  const DownloadClient client = build_download_client(context.ca_file);
  if (provider == storage::ProviderId::kClaudeCli) {
    return install_claude_code(context, client, progress, std::move(stop));
  }
  if (provider == storage::ProviderId::kCodexCli) {
    return install_codex_package(context, client, progress, std::move(stop));
  }
  // Other providers have no way of installing; the error's text is the provider's enum name.
  return fail(install_failed(std::string(json::enum_name(provider))));
}

}  // namespace mireudam::ai::setup
