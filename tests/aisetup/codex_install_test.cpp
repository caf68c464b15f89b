/*
 * Installs the Codex package from local servers into temporary folders and checks the result on
 * disk. An install looks up the release, falling back to GitHub, reads the checksum list,
 * downloads and unpacks the package, and then sets the links and the PATH line. The cases cover
 * that whole path, archives that must be refused, repeated and simultaneous installs that share
 * one lock file, and cancellation. The fixture serves a good package by default, and a test
 * replaces single answers or files before it calls install().
 */
#include "aisetup/internal/codex_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/log_capture.h"
#include "platform/file_lock.h"
#include "support/command_harness.h"
#include "support/fake_release_server.h"
#include "support/folder_snapshot.h"
#include "support/tar_builder.h"
#include "support/test_ca.h"
#include "util/sha256.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeReleaseServer;
using testing::ReleaseAnswer;
using testing::TarEntry;

constexpr const char* kPackageName = "codex-package-x86_64-unknown-linux-musl.tar.gz";
constexpr const char* kPackageFolder = "1.2.3-x86_64-unknown-linux-musl";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The package layout with the fake tool as bin/codex, answering "codex-cli 1.2.3" (setuid and
// group-writable in the archive, which the unpack must not keep).
std::vector<TarEntry> good_package() {
  // The environment of this fixture names no script file, so the script travels in the package
  // next to the program.
  return {TarEntry::file("codex-package.json", R"({"name":"codex"})"),
          TarEntry::folder("bin"),
          TarEntry::file("bin/codex", read_text(MIREUDAM_FAKE_TOOL), 04775),
          TarEntry::file("bin/codex.script", "out codex-cli 1.2.3\n")};
}

// Loopback stand-ins for the Codex release server, GitHub's API listing and GitHub's download
// base, serving a package built at test time; every folder of the install is a temporary one.
class CodexInstallTest : public ::testing::Test {
 protected:
  CodexInstallTest() {
    for (const char* folder : {"home", "local", "tmp"}) fs::create_directories(temp_.path() / folder);
    serve_package(good_package());
    // This base ends in a slash and a later test sets it without one. Both must lead to
    // /codex/channels/latest.
    context_.sources.codex_base = server_.url("/codex/");
    context_.sources.codex_listing = server_.url("/gh/listing");
    context_.sources.github_download = server_.url("/ghdl");
    context_.targets = release_targets("x86_64");
    context_.environment = &environment_;
    context_.ca_file = testing::test_ca().ca_file();
  }

  // Serves `entries` as the package with a checksum list naming it (or `sums` when given).
  void serve_package(const std::vector<TarEntry>& entries, std::optional<std::string> sums = {}) {
    const fs::path archive = temp_.path() / "package.tar.gz";
    testing::write_tar_gz(archive, entries);
    const std::string package = read_text(archive);
    // One line of the list is the hash, two spaces and the file name.
    if (!sums) sums = util::sha256_hex(package) + "  " + kPackageName + "\n";
    // The digest of the checksum list is computed from the text actually served. A list passed in
    // by a test therefore passes its own check, and the install fails later, on what the list
    // says.
    const nlohmann::json listing = {
        {"tag_name", "rust-v1.2.3"},
        {"assets",
         {{{"name", kPackageName},
           {"browser_download_url", server_.url("/dl/package")},
           {"digest", "sha256:" + std::string(64, '0')},
           {"size", package.size()}},
          {{"name", "codex-package_SHA256SUMS"},
           {"browser_download_url", server_.url("/dl/sums")},
           {"digest", "sha256:" + util::sha256_hex(*sums)}}}}};
    // Both lookups serve the same listing, so a test tells them apart by the requests made or by
    // the log.
    server_.answer("/codex/channels/latest", ReleaseAnswer::ok(listing.dump()));
    server_.answer("/gh/listing", ReleaseAnswer::ok(listing.dump()));
    server_.answer("/dl/package", ReleaseAnswer::ok(package));
    server_.answer("/dl/sums", ReleaseAnswer::ok(*sums));
  }

  fs::path home() const { return temp_.path() / "home"; }
  fs::path root() const { return home() / ".codex" / "packages" / "standalone"; }
  fs::path releases() const { return root() / "releases"; }
  fs::path user_bin() const { return temp_.path() / "local" / "Programs" / "OpenAI" / "Codex" / "bin"; }
  // The download folder lies in a folder per user, named by the effective user id, below the
  // TMPDIR set in variables_.
  fs::path private_temp() const {
    return temp_.path() / "tmp" / ("mireudam-" + std::to_string(::geteuid()));
  }
  long requests_of(const std::string& path) const {
    const auto seen = server_.requested();
    return std::count(seen.begin(), seen.end(), path);
  }
  // No download folder in the temp folder and no staging folder among the releases.
  void expect_no_work_folders() const {
    // With an error code a missing folder gives an empty range instead of an exception, so an
    // install that stopped before creating it passes too.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(private_temp(), ignored)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("mrd-codex-")) << entry.path();
    }
    for (const auto& entry : fs::directory_iterator(releases(), ignored)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".staging.")) << entry.path();
    }
  }
  Result<void, InstallError> install(const InstallProgressCallback& progress = nullptr,
                                     std::stop_token stop = {}) {
    return install_cli_tool(context_, storage::ProviderId::kCodexCli, progress, std::move(stop));
  }

  testing::TempDir temp_;
  FakeReleaseServer server_;
  ChildEnv variables_{{"HOME", home().string()},
                      {"LOCALAPPDATA", (temp_.path() / "local").string()},
                      {"TMPDIR", (temp_.path() / "tmp").string()},
                      {"PATH", "/usr/bin:/bin"}};
  // context_ points to this object, so a test that assigns a new environment to it changes what
  // the next install sees.
  FixedEnvironment environment_{variables_};
  InstallContext context_;
};

TEST_F(CodexInstallTest, APackageIsUnpackedLinkedAndPutOnThePath) {
  std::mutex mu;
  std::vector<int> progress;
  const auto done = install([&](const InstallProgress& report) {
    std::lock_guard lock(mu);
    progress.push_back(report.kind == InstallProgressKind::kFinishing ? -1 : report.percent);
  });
  ASSERT_TRUE(done) << done.error().message;
  const fs::path package = releases() / kPackageFolder;
  EXPECT_EQ(read_text(package / "codex-package.json"), R"({"name":"codex"})");
  EXPECT_EQ(fs::read_symlink(root() / "current"), package);
  EXPECT_EQ(read_text(root() / "auto-update-version"), kPackageFolder);
  // The user's link goes through current and not straight to the release, so pointing current at
  // another release changes the program on the PATH as well.
  EXPECT_EQ(fs::read_symlink(user_bin()), root() / "current" / "bin");
  EXPECT_TRUE(fs::is_regular_file(user_bin() / "codex"));
  struct stat program{};
  ASSERT_EQ(::stat((package / "bin" / "codex").c_str(), &program), 0);
  // The archive says 04775. The mask 07777 keeps the setuid bit visible in the comparison, which
  // 0777 would hide.
  EXPECT_EQ(program.st_mode & 07777, 0755u);  // setuid and group write dropped
  expect_no_work_folders();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), -1);
  // The range leaves out the final -1, which would break the ascending order.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
  EXPECT_EQ(progress[progress.size() - 2], 100);
  EXPECT_NE(read_text(home() / ".profile").find("export PATH='" + user_bin().string() + "'"),
            std::string::npos);
  // The Codex server answered, so the GitHub listing was not asked.
  EXPECT_EQ(requests_of("/gh/listing"), 0);
}

TEST_F(CodexInstallTest, TheLookupFallsBackToGithubAndJoinsBothFailures) {
  const DownloadClient client = build_download_client(context_.ca_file);
  {
    log::ScopedCapture capture;
    // Nothing is expected to listen on port 1, so the connection fails at once and the lookup
    // turns to GitHub. The log keeps the reason for the first failure.
    context_.sources.codex_base = "https://127.0.0.1:1/codex";
    const auto release = find_codex_release(context_, client);
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(release->version, "1.2.3");
    // The release already came from GitHub, so there is no second address to try for its package.
    EXPECT_FALSE(release->package.fallback_url);
    EXPECT_TRUE(capture.contains("Codex 배포 서버 대신 GitHub에서 찾음"));
    EXPECT_TRUE(capture.contains("https://127.0.0.1:1/codex/channels/latest: "));
  }
  {
    log::ScopedCapture capture;
    context_.sources.codex_base = server_.url("/codex");
    // The server accepts the request but holds its answer back. This limit ends the wait after 300
    // ms, so a server that hangs leads to GitHub just as one that refuses does.
    context_.codex_server_limit = 300ms;
    server_.answer("/codex/channels/latest", ReleaseAnswer::cut("{}", 0.0, true));
    const auto release = find_codex_release(context_, client);
    server_.release();
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_TRUE(capture.contains(server_.url("/codex/channels/latest") + ": 시간 초과"));
  }
  context_.sources.codex_base = "https://127.0.0.1:1/codex";
  // Now both lookups fail. The message gives both reasons in the order tried, joined by " / ", and
  // the refused GitHub request counts as a blocked network.
  server_.answer("/gh/listing",
                 ReleaseAnswer::with(403, "limit", {{"x-ratelimit-remaining", "0"}}));
  const auto both = find_codex_release(context_, client);
  ASSERT_FALSE(both);
  EXPECT_TRUE(both.error().message.starts_with("https://127.0.0.1:1/codex/channels/latest: "));
  EXPECT_NE(both.error().message.find(" / " + server_.url("/gh/listing") + ": HTTP 403"),
            std::string::npos);
  EXPECT_EQ(both.error().failure, SetupFailure::kNetworkBlocked);
}

TEST_F(CodexInstallTest, AChecksumListWithoutThePackageEndsTheInstall) {
  // The list itself is intact but names another package. The install ends before it asks for the
  // archive, since it would have no hash to check it against.
  serve_package(good_package(), std::string(64, 'a') + "  codex-package-other.tar.gz\n");
  const auto done = install();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "codex-package_SHA256SUMS: codex-package-x86_64-unknown-linux-musl.tar.gz 값이 없습니다");
  EXPECT_EQ(requests_of("/dl/package"), 0);
  expect_no_work_folders();
}

TEST_F(CodexInstallTest, HostileArchivesAreRefusedAndWriteNothingOutside) {
  // The folder lies among the releases, next to where packages are unpacked, so an entry that
  // escapes its own folder could reach it.
  const fs::path sentinel = releases() / "sentinel";
  fs::create_directories(sentinel);
  std::ofstream(sentinel / "keep") << "지킬 것";
  const auto before = testing::snapshot_tree(sentinel);
  // For "link out" the target counts from bin: the first .. is the package folder, the second
  // releases, the third standalone, so it points outside. In "write through a link" lib points
  // inside the package, and the file behind it is refused all the same.
  const struct {
    const char* name;
    std::vector<TarEntry> extra;
  } kCases[] = {
      {"dot-dot", {TarEntry::file("../x", "bad")}},
      {"absolute", {TarEntry::file((sentinel / "x").string(), "bad")}},
      {"link out", {TarEntry::link("bin/evil", "../../../outside")}},
      // "here" is the package folder itself, so "here/.." would be the folder above it.
      {"link through a link", {TarEntry::link("here", "."), TarEntry::link("up", "here/..")}},
      {"write through a link", {TarEntry::link("lib", "bin"), TarEntry::file("lib/x", "bad")}},
      {"hard link", {TarEntry{"bin/hard", TarEntry::Kind::kHardLink, (sentinel / "keep").string()}}},
      {"fifo", {TarEntry{"bin/fifo", TarEntry::Kind::kFifo, "", 0644}}},
      {"device", {TarEntry{"bin/null", TarEntry::Kind::kDevice, "", 0666}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<TarEntry> entries = good_package();
    // The bad entries follow a complete good package, so the refusal can come from them alone, and
    // it has to undo files that were already unpacked.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    serve_package(entries);
    const auto done = install();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message.starts_with("압축을 풀지 못했습니다: ")) << done.error().message;
    EXPECT_EQ(done.error().failure, SetupFailure::kInstallFailed);
    EXPECT_EQ(testing::snapshot_tree(sentinel), before);
    // This is where "../x" would land. symlink_status does not follow links, so even a link to a
    // missing target would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(releases() / "x")));
    EXPECT_FALSE(fs::exists(releases() / kPackageFolder));
    expect_no_work_folders();
  }

  std::vector<TarEntry> without_program = good_package();
  // This archive unpacks without an error. It is the later check for the required files that
  // refuses it, before the release folder gets its final name.
  std::erase_if(without_program, [](const TarEntry& e) { return e.name == "bin/codex"; });
  serve_package(without_program);
  const auto incomplete = install();
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message, "받은 Codex 꾸러미에 필요한 파일이 모자랍니다");
  EXPECT_FALSE(fs::exists(releases() / kPackageFolder));
  expect_no_work_folders();
}

TEST_F(CodexInstallTest, ARepeatedInstallOnlyRepairsTheLinks) {
  ASSERT_TRUE(install());
  ASSERT_EQ(requests_of("/dl/package"), 1);
  // Removing the link shows that the second install does some work: it finds the release folder in
  // place, skips the download and sets the link again.
  fs::remove(root() / "current");
  const auto again = install();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(requests_of("/dl/package"), 1);
  EXPECT_EQ(fs::read_symlink(root() / "current"), releases() / kPackageFolder);
  // The profile line is written once.
  const std::string profile = read_text(home() / ".profile");
  // The first and the last match are at the same position only if the marker does not occur twice.
  EXPECT_EQ(profile.find("# 미르담: Codex"), profile.rfind("# 미르담: Codex"));
}

TEST_F(CodexInstallTest, InstallsStartedTogetherTakeTurnsOnTheLock) {
  // Both results start as failures, so a thread that did not store its result would be noticed.
  Result<void, InstallError> first = fail(install_failed("not run"));
  Result<void, InstallError> second = fail(install_failed("not run"));
  std::thread a([&] { first = install(); });
  std::thread b([&] { second = install(); });
  a.join();
  b.join();
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  // The install that gets the lock second finds the finished release and does not download it
  // again.
  EXPECT_EQ(requests_of("/dl/package"), 1);
  EXPECT_EQ(fs::read_symlink(root() / "current"), releases() / kPackageFolder);
}

TEST_F(CodexInstallTest, CancellingWhileWaitingForTheLockLeavesTheHolderAlone) {
  fs::create_directories(root());
  // The test itself holds the lock, so the install below has to wait. The 600 ms let it reach that
  // wait before the stop.
  auto holder = platform::lock_file_exclusive(root() / "install.lock");
  ASSERT_TRUE(holder);
  std::stop_source stop;
  std::thread canceller([&stop] {
    std::this_thread::sleep_for(600ms);
    stop.request_stop();
  });
  const auto cancelled = install(nullptr, stop.get_token());
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "취소했습니다");
  EXPECT_EQ(requests_of("/dl/package"), 0);
  // The lock must still be held here: a cancelled waiter may neither release it nor replace the
  // lock file.
  auto other = platform::lock_file_exclusive(root() / "install.lock");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().failure, platform::LockFailure::kHeld);
  // Assigning an empty lock releases the held one, and the next install then goes through.
  holder = platform::FileLock();
  EXPECT_TRUE(install());
}

TEST_F(CodexInstallTest, AForeignUserBinFolderIsKeptAndAnEmptyCodexHomeIsUnset) {
  fs::create_directories(user_bin());
  std::ofstream(user_bin() / "mine") << "교사의 파일";
  const auto before = testing::snapshot_tree(user_bin());
  // An empty value has to count as unset. The release folder checked at the end is therefore the
  // one under the home folder.
  variables_.push_back({"CODEX_HOME", ""});
  environment_ = FixedEnvironment(variables_);
  const auto done = install();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, user_bin().string() + ": 폴더나 파일이 이미 있어 바꾸지 않습니다");
  EXPECT_EQ(testing::snapshot_tree(user_bin()), before);
  // The package is unpacked before the link in the user's bin folder is tried, so it stays in
  // place although the install reports a failure.
  EXPECT_TRUE(fs::is_directory(releases() / kPackageFolder));  // under ~/.codex
}

TEST_F(CodexInstallTest, APathStepThatFailsIsOnlyAWarning) {
  // A folder named .profile cannot be written as a file, so the PATH step fails. The program is
  // installed by then, and the result stays a success with a line in the log.
  fs::create_directory(home() / ".profile");
  log::ScopedCapture capture;
  const auto done = install();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(capture.contains("Codex 폴더를 PATH에 넣지 못했습니다: "));
}

}  // namespace
}  // namespace mireudam::ai::setup
