/*
 * Installs a Codex release as an unpacked package under the Codex home folder and makes it
 * reachable through links. install_codex_package finds the release, works out the folders once,
 * and hands them by reference to the steps that run under the install lock. There, a complete
 * package that reports the wanted version is reused; otherwise the archive is downloaded, checked
 * against the checksum list, unpacked into a staging folder and moved into place. The links are
 * set only once the package is ready. The PATH change comes last, after the lock's scope has
 * ended.
 */
#include "aisetup/internal/codex_install.h"

#include <fmt/format.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "aisetup/internal/folder_links.h"
#include "aisetup/internal/installer_run.h"
#include "aisetup/internal/setup_launcher.h"
#include "base/log.h"
#include "json/json_read.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/folder_links.h"
#include "platform/path_removal.h"
#include "platform/private_folder.h"
#include "platform/random.h"
#include "platform/system_info.h"
#include "platform/tar_unpack.h"
#include "providers/cli_locator.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "mireudam::aisetup";
constexpr std::string_view kCancelled = "취소했습니다";
// Upper bound on the pause between two tries, so a lock released elsewhere is noticed about a
// quarter of a second later at worst.
constexpr auto kLockRetry = 250ms;

// The files a package must hold. Only the program and its layout file are known for Linux
// packages; the exec server is required when the layout file names one.
struct PackageFile {
  std::string_view path;
  // When true, the file is checked only if the layout file has an execServer key.
  bool only_with_exec_server = false;
};
constexpr std::array kPackageFiles = {
    PackageFile{"codex-package.json"},
    PackageFile{"bin/codex"},
    PackageFile{"bin/codex-exec-server", true},
};

// The lasting paths of one install, filled in by codex_folders. The package path changes with the
// version, while current and user_bin keep their place and are re-pointed through links.
struct CodexFolders {
  std::string name;          // <version>-<target>
  std::string archive_name;  // codex-package-<target>.tar.gz
  fs::path root;
  fs::path releases;
  fs::path package;
  fs::path program;
  fs::path current;
  fs::path lock;
  fs::path marker;
  fs::path user_bin;
};

// The returned lookup holds a reference to the environment, so it must not outlive it. The callers
// here use it within a single call.
platform::VariableLookup lookup_in(const EnvironmentSource& environment) {
  return [&environment](const char* name) { return environment.get(name); };
}

// CODEX_HOME is taken as the home itself, while HOME gets .codex added. With HOME=/home/a, version
// 1.2.3 and target T, the package goes to /home/a/.codex/packages/standalone/releases/1.2.3-T. The
// user bin folder is built from the local app data folder, so CODEX_HOME does not move it. Nothing
// is created on disk here.
Result<CodexFolders, InstallError> codex_folders(const InstallContext& context,
                                                 const CodexRelease& release) {
  const LocatorContext locator{*context.environment};
  fs::path home;
  if (auto codex_home = env_var_text(locator, "CODEX_HOME")) {
    home = *codex_home;
  } else if (auto user_home = env_var_text(locator, "HOME")) {
    home = fs::path(*user_home) / ".codex";
  } else {
    return fail(install_failed("홈 폴더를 알 수 없습니다"));
  }
  const auto local = platform::local_app_data_folder(lookup_in(*context.environment));
  if (!local) return fail(install_failed("홈 폴더를 알 수 없습니다"));
  CodexFolders folders;
  folders.name = fmt::format("{}-{}", release.version, context.targets.codex_target);
  folders.archive_name = fmt::format("codex-package-{}.tar.gz", context.targets.codex_target);
  folders.root = home / "packages" / "standalone";
  folders.releases = folders.root / "releases";
  folders.package = folders.releases / folders.name;
  folders.program = folders.package / "bin" / "codex";
  folders.current = folders.root / "current";
  folders.lock = folders.root / "install.lock";
  folders.marker = folders.root / "auto-update-version";
  folders.user_bin = *local / "Programs" / "OpenAI" / "Codex" / "bin";
  return folders;
}

// Waits for the install lock in steps, as long as it takes, unless the setup is cancelled.
Result<platform::FileLock, InstallError> take_install_lock(const fs::path& path,
                                                           std::stop_token stop) {
  // Nothing notifies this pair. It exists because condition_variable_any can wait for a time and
  // be woken early by the stop token.
  std::mutex mu;
  std::condition_variable_any wake;
  for (;;) {
    auto lock = platform::lock_file_exclusive(path);
    if (lock) return std::move(*lock);
    // Only a lock held by someone else is worth waiting for. Any other failure is returned at
    // once, or the loop could run without end.
    if (lock.error().failure != platform::LockFailure::kHeld) {
      return fail(install_failed(fmt::format("{}: {}", path.string(), lock.error().os.describe())));
    }
    std::unique_lock held(mu);
    // The predicate stays false, so the wait ends by timeout or by a stop request and not by a
    // spurious wake-up. The stop is tested before the lock is tried again.
    wake.wait_for(held, stop, kLockRetry, [] { return false; });
    if (stop.stop_requested()) return fail(install_failed(std::string(kCancelled)));
  }
}

// Makes a private folder with a random name inside the system temp folder. The caller owns it and
// has to remove it.
Result<fs::path, InstallError> make_download_folder(const InstallContext& context) {
  auto temp = platform::system_temp_folder(lookup_in(*context.environment));
  if (!temp) return fail(install_failed(temp.error().describe()));
  std::uint64_t number = 0;
  platform::SystemRandom().fill(
      std::span(reinterpret_cast<std::uint8_t*>(&number), sizeof(number)));
  // Sixteen hex digits with leading zeros hold the full 64-bit number; 255 gives
  // mrd-codex-00000000000000ff.
  const fs::path folder = *temp / fmt::format("mrd-codex-{:016x}", number);
  if (auto made = platform::create_private_folder(folder); !made) {
    return fail(install_failed(fmt::format("{}: {}", folder.string(), made.error().describe())));
  }
  return folder;
}

Result<void, InstallError> unpack_package(const fs::path& archive, const fs::path& staging) {
  auto unpacked = platform::unpack_tar_gz(archive, staging);
  if (unpacked) return {};
  // An error at a single archive entry gets a prefix saying that unpacking failed; errors from
  // other stages are passed on with their own text.
  if (unpacked.error().stage == platform::UnpackStage::kEntry) {
    return fail(install_failed(fmt::format("압축을 풀지 못했습니다: {}", unpacked.error().text)));
  }
  return fail(install_failed(unpacked.error().text));
}

// Downloads the checksum list and the package, checks the package against the list, unpacks it
// and moves it into place. Leaves no staging folder behind when it fails.
Result<void, InstallError> fetch_and_unpack(const DownloadClient& client, const CodexRelease& release,
                                            const CodexFolders& folders, const fs::path& download,
                                            const fs::path& staging,
                                            const InstallProgressCallback& progress,
                                            std::stop_token stop) {
  const fs::path sums_path = download / std::string(kCodexSumsName);
  // The list is itself checked against the hash carried by the release. No progress callback is
  // passed, so this small file does not run the shown percentage up to 100 before the package
  // starts.
  auto sums = download_asset_with_fallback(client, release.sums, sums_path, nullptr, stop);
  if (!sums) return sums;
  auto sums_text = platform::read_file(sums_path);
  if (!sums_text) return fail(install_failed(sums_text.error().describe()));
  const std::string& wanted = folders.archive_name;
  // The list is searched by the exact archive name for the target; without an entry the install
  // stops before the large download.
  const auto hash = checksum_from_sums(*sums_text, wanted);
  if (!hash) return fail(install_failed(fmt::format("{}: {} 값이 없습니다", kCodexSumsName, wanted)));
  // A copy is made because the release is const. Its hash is replaced by the one from the verified
  // list, which ties the package to that list.
  ReleaseAsset package = release.package;
  package.sha256 = *hash;
  const fs::path archive = download / wanted;
  if (auto got = download_asset_with_fallback(client, package, archive, progress, stop); !got) {
    return got;
  }
  if (progress) progress(InstallProgress{InstallProgressKind::kFinishing, 0});
  if (auto unpacked = unpack_package(archive, staging); !unpacked) return unpacked;
  // Completeness is tested in staging, so an incomplete package does not replace one that already
  // stands in the final folder.
  if (!codex_package_complete(staging)) {
    return fail(install_failed("받은 Codex 꾸러미에 필요한 파일이 모자랍니다"));
  }
  if (auto replaced = replace_folder(staging, folders.package); !replaced) {
    return fail(install_failed(std::move(replaced).error()));
  }
  return {};
}

// Runs the download and the version check, and owns both temporary folders. The caller must hold
// the install lock, because the final package folder is replaced on the way.
Result<void, InstallError> install_package(const InstallContext& context,
                                           const DownloadClient& client,
                                           const CodexRelease& release, const CodexFolders& folders,
                                           const InstallProgressCallback& progress,
                                           std::stop_token stop) {
  auto download = make_download_folder(context);
  if (!download) return fail(std::move(download).error());
  // Staging is a sibling of the final folder, so moving it into place stays within releases. The
  // process id keeps the name apart from that of another running process.
  const fs::path staging =
      folders.releases / fmt::format(".staging.{}.{}", folders.name, platform::process_id());
  // The download folder is removed whether this succeeded or not, since the archive has no use
  // once it is unpacked.
  auto done = fetch_and_unpack(client, release, folders, *download, staging, progress, stop);
  (void)platform::remove_tree(*download);
  // Cleaning up staging after a failed fetch happens here, which lets fetch_and_unpack return
  // early from any step.
  if (!done) {
    (void)platform::remove_tree(staging);
    return done;
  }
  // Tested before the program is run, so a cancel that came in during the last steps is reported
  // as a cancel and not as a failed version check.
  if (stop.stop_requested()) return fail(install_failed(std::string(kCancelled)));
  const SetupLauncher launcher(*context.environment);
  // The program is checked in its final place. If the check fails, the folder stays, but
  // install_locked repeats the check before it reuses a package.
  if (!installed_version_matches(launcher, folders.program, release.version, stop)) {
    return fail(install_failed(fmt::format("{}: 버전 {}을(를) 확인하지 못했습니다",
                                           folders.program.string(), release.version)));
  }
  return {};
}

// Writes the package name to a temporary sibling and renames it over the marker, so a reader finds
// the old or the new content and not half a line. Both failure paths after creation remove the
// temporary file.
Result<void, InstallError> write_marker(const CodexFolders& folders) {
  fs::path temporary = folders.marker;
  temporary += fmt::format(".tmp.{}", platform::process_id());
  const auto marker_error = [&folders](const platform::OsError& error) {
    return install_failed(fmt::format("{}: {}", folders.marker.string(), error.describe()));
  };
  auto file = platform::create_file_no_follow(temporary);
  if (!file) return fail(marker_error(file.error()));
  if (auto written = file->write_all(folders.name); !written) {
    (void)platform::remove_tree(temporary);
    return fail(marker_error(written.error()));
  }
  if (auto renamed = platform::rename_replacing(temporary, folders.marker); !renamed) {
    (void)platform::remove_tree(temporary);
    return fail(marker_error(renamed.error()));
  }
  return {};
}

// Points `current` and the user bin folder at the package and checks what they lead to.
Result<void, InstallError> link_package(const CodexFolders& folders) {
  // This link has to come first, because the user bin link below is made to current/bin.
  if (auto linked = ensure_junction(folders.current, folders.package, folders.releases); !linked) {
    return fail(install_failed(std::move(linked).error()));
  }
  if (auto marked = write_marker(folders); !marked) return marked;
  // Only the parent is created; the last path component must be left for the link itself.
  if (auto made = platform::local_file_system().create_directories(folders.user_bin.parent_path());
      !made) {
    return fail(install_failed(made.error().describe()));
  }
  // The link leads through current and not to the versioned folder, so a later version needs only
  // current to be re-pointed.
  if (auto linked = ensure_junction(folders.user_bin, folders.current / "bin", folders.root);
      !linked) {
    return fail(install_failed(std::move(linked).error()));
  }
  // Looks through both links instead of at the package folder, so a link that leads to the wrong
  // place is caught too.
  if (!codex_package_complete(folders.current) ||
      !platform::is_regular_file(folders.user_bin / "codex")) {
    return fail(install_failed(
        fmt::format("{}에 Codex가 다 갖춰지지 않았습니다", folders.user_bin.string())));
  }
  return {};
}

// Steps under the install lock: the left-overs swept, the package installed unless a complete
// one answers with the version, then the links.
Result<void, InstallError> install_locked(const InstallContext& context,
                                          const DownloadClient& client,
                                          const CodexRelease& release, const CodexFolders& folders,
                                          const InstallProgressCallback& progress,
                                          std::stop_token stop) {
  // The lock is held by this local until the function returns, which covers the install and the
  // links as one unit.
  auto lock = take_install_lock(folders.lock, stop);
  if (!lock) return fail(std::move(lock).error());
  // Sweeping waits for the lock so that it does not run while another installer that takes the
  // same lock is still filling its staging folder.
  sweep_install_leftovers(folders.releases);
  const SetupLauncher launcher(*context.environment);
  // The file check comes first and is cheap; the program is started only when its files are there.
  // If either check fails, the whole package is installed anew.
  if (codex_package_complete(folders.package) &&
      installed_version_matches(launcher, folders.program, release.version, stop)) {
    if (progress) progress(InstallProgress{InstallProgressKind::kFinishing, 0});
  } else if (auto installed = install_package(context, client, release, folders, progress, stop);
             !installed) {
    return installed;
  }
  return link_package(folders);
}

}  // namespace

// Asks the Codex release server first and the GitHub listing second. When both fail, the error
// joins the two messages.
Result<CodexRelease, InstallError> find_codex_release(const InstallContext& context,
                                                      const DownloadClient& client) {
  std::string base = context.sources.codex_base;
  while (base.ends_with('/')) base.pop_back();
  const std::string address = base + "/channels/latest";
  // This request has its own time limit, so a slow server does not hold up the fallback for the
  // client's full timeout. An unreadable listing also leads to the fallback, not just a failed
  // request.
  auto first = [&]() -> Result<CodexRelease, InstallError> {
    auto listing = fetch_json_within(client, address, context.codex_server_limit);
    if (!listing) return fail(std::move(listing).error());
    return read_codex_release(*listing, context.targets, context.sources.github_download);
  }();
  if (first) return first;
  log::info(kTarget, "Codex 배포 서버 대신 GitHub에서 찾음", {{"detail", first.error().message}});
  auto second = [&]() -> Result<CodexRelease, InstallError> {
    auto listing = fetch_json(client, context.sources.codex_listing);
    if (!listing) return fail(std::move(listing).error());
    return read_codex_release(*listing, context.targets, std::nullopt);
  }();
  if (second) return second;
  // A blocked first request decides the kind, even if the second failed for another reason;
  // otherwise the second error does. The unreachable flag is stricter and needs both to be
  // unreachable.
  const SetupFailure kind = first.error().failure == SetupFailure::kNetworkBlocked
                                ? SetupFailure::kNetworkBlocked
                                : second.error().failure;
  return fail(InstallError{
      fmt::format("{} / {}", first.error().message, second.error().message), kind,
      first.error().unreachable && second.error().unreachable});
}

// A missing, unreadable or malformed layout file counts as incomplete, not as an error. This
// serves the staging folder, the final package and the current link alike.
bool codex_package_complete(const fs::path& folder) {
  auto layout_text = platform::read_file(folder / "codex-package.json");
  if (!layout_text) return false;
  auto layout = json::parse_text(*layout_text);
  if (!layout) return false;
  // The presence of the key is what counts, not its value.
  const bool exec_server = layout->is_object() && layout->contains("execServer");
  for (const PackageFile& file : kPackageFiles) {
    if (file.only_with_exec_server && !exec_server) continue;
    if (!platform::is_regular_file(folder / fs::path(file.path))) return false;
  }
  return true;
}

Result<void, InstallError> install_codex_package(const InstallContext& context,
                                                 const DownloadClient& client,
                                                 const InstallProgressCallback& progress,
                                                 std::stop_token stop) {
  auto release = find_codex_release(context, client);
  if (!release) return fail(std::move(release).error());
  auto folders = codex_folders(context, *release);
  if (!folders) return fail(std::move(folders).error());
  // Done before locking, because the lock file lives in the parent of releases and needs that
  // folder to exist.
  if (auto made = platform::local_file_system().create_directories(folders->releases); !made) {
    return fail(install_failed(made.error().describe()));
  }
  if (auto installed = install_locked(context, client, *release, *folders, progress, stop);
      !installed) {
    return installed;
  }
  // The program always finds Codex in its own places; the PATH only serves the teacher's
  // terminal, so a failure here does not fail the install.
  if (auto added = add_to_user_path(*context.environment, folders->user_bin); !added) {
    log::warn(kTarget, fmt::format("Codex 폴더를 PATH에 넣지 못했습니다: {}", added.error()));
  }
  return {};
}

}  // namespace mireudam::ai::setup
