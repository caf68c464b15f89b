/*
 * Runs the direct install of a command-line tool against a local release server and checks what
 * stays on disk, what is reported and how it fails. For Claude the path goes from the version text
 * to the manifest of that version, then to the download, which is run as a program and installs
 * itself under a temporary home. A script file written before the install decides what that
 * program does.
 */
#include "aisetup/internal/cli_install.h"

#include "providers/cli_locator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/command_harness.h"
#include "support/fake_release_server.h"
#include "support/process_probe.h"
#include "support/test_ca.h"
#include "util/sha256.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeReleaseServer;
using testing::ReleaseAnswer;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A release server offering the fake tool as Claude Code 1.2.3 for linux-x64.
class ClaudeInstallTest : public ::testing::Test {
 protected:
  ClaudeInstallTest() {
    fs::create_directories(home());
    server_.answer("/r/latest", ReleaseAnswer::ok("1.2.3\n"));
    // The checksum and size are computed from the same bytes that are served below, so the
    // download passes its check unless a test replaces an answer.
    server_.answer("/r/1.2.3/manifest.json",
                   ReleaseAnswer::ok(nlohmann::json{{"platforms",
                                                     {{"linux-x64",
                                                       {{"checksum", "sha256:" + util::sha256_hex(tool_)},
                                                        {"size", tool_.size()}}}}}}
                                         .dump()));
    server_.answer("/r/1.2.3/linux-x64/claude", ReleaseAnswer::ok(tool_));
    context_.sources.claude_base = server_.url("/r/");
    context_.targets = release_targets("x86_64");
    context_.environment = &environment_;
    context_.ca_file = testing::test_ca().ca_file();
  }
  fs::path home() const { return temp_.path() / "home"; }
  fs::path version_folder() const { return home() / ".claude" / "downloads" / "1.2.3"; }
  // The temporary stream closes at the end of the statement, so the whole script is on disk before
  // the install starts the tool. A second call replaces the earlier script.
  void script(const std::string& text) { std::ofstream(temp_.path() / "tool.script") << text; }
  Result<void, InstallError> install(const InstallProgressCallback& progress = nullptr,
                                     std::stop_token stop = {}) {
    return install_cli_tool(context_, storage::ProviderId::kClaudeCli, progress, std::move(stop));
  }

  // The order matters: environment_ builds its paths from temp_, and context_ keeps a pointer to
  // environment_. Being declared first, temp_ is also destroyed last.
  testing::TempDir temp_;
  const std::string tool_ = read_file(MIREUDAM_FAKE_TOOL);
  FakeReleaseServer server_;
  const FixedEnvironment environment_{
      ChildEnv{{"HOME", home().string()},
               {"MRD_FAKE_TOOL_SCRIPT", (temp_.path() / "tool.script").string()}}};
  InstallContext context_;
};

TEST_F(ClaudeInstallTest, TheVerifiedProgramInstallsItselfAndItsDownloadGoes) {
  script("install-self\nout 설치했습니다\n");
  std::mutex mu;
  std::vector<int> progress;
  const auto done = install([&](const InstallProgress& report) {
    std::lock_guard lock(mu);
    // Finishing is recorded as -1, so one vector shows the order of both kinds of report: 0 first,
    // 100 next to last, -1 at the end.
    progress.push_back(report.kind == InstallProgressKind::kFinishing ? -1 : report.percent);
  });
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(home() / ".local" / "bin" / "claude"), tool_);
  // The locator expands %HOME% from the same environment that the program was run with, so this
  // also shows that the install ends where the lookup searches.
  const auto located = search_cli_candidates(LocatorContext{environment_, {}},
                                             BinarySpec{{}, {"%HOME%/.local/bin/claude"}, {}},
                                             cli_program_rule(storage::ProviderId::kClaudeCli));
  ASSERT_TRUE(located);
  EXPECT_EQ(located->program, home() / ".local" / "bin" / "claude");
  EXPECT_FALSE(fs::exists(version_folder()));
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress[progress.size() - 2], 100);
  EXPECT_EQ(progress.back(), -1);
}

TEST_F(ClaudeInstallTest, ServerAnswersThatEndTheInstall) {
  script("install-self\n");
  // Two number parts with a leading v do not count as a version, so the install ends at the first
  // request.
  server_.answer("/r/latest", ReleaseAnswer::ok("v1.2"));
  auto done = install();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, server_.url("/r/latest") + ": 버전을 읽지 못했습니다");

  // Spaces around the version are accepted here. The install therefore reaches the manifest, which
  // has no entry for linux-x64.
  server_.answer("/r/latest", ReleaseAnswer::ok(" 1.2.3 "));
  server_.answer("/r/1.2.3/manifest.json",
                 ReleaseAnswer::ok(R"({"platforms":{"linux-arm64":{"checksum":"x"}}})"));
  done = install();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            server_.url("/r/1.2.3/manifest.json") + ": linux-x64 값이 없습니다");
  EXPECT_FALSE(fs::exists(home() / ".local" / "bin" / "claude"));
}

TEST_F(ClaudeInstallTest, AFailedOrCancelledInstallerLeavesNoDownload) {
  script("err " + std::string(500, 'e') + "끝\nexit 1\n");
  const auto failed = install();
  ASSERT_FALSE(failed);
  // The output is 500 e and one 끝, 501 characters. The message keeps the last 400, counted in
  // characters and not in bytes, so 끝 stays whole after 399 e.
  EXPECT_EQ(failed.error().message, std::string(399, 'e') + "끝");
  EXPECT_FALSE(fs::exists(version_folder()));

  const fs::path pids = temp_.path() / "pids";
  script("pidfile " + pids.string() + "\ngrandchild group 60000\nsleep 60000\n");
  std::stop_source stop;
  const auto cancelled = install(
      [&stop](const InstallProgress& report) {
        if (report.kind == InstallProgressKind::kFinishing) {
          // The stop comes 500 ms after the finishing report, which leaves the program time to
          // write its ids. Without them sid would stay 0 and the assertion on it would fail.
          std::thread([&stop] {
            std::this_thread::sleep_for(500ms);
            stop.request_stop();
          }).detach();
        }
      },
      stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "취소했습니다");
  EXPECT_FALSE(fs::exists(version_folder()));
  std::ifstream in(pids);
  pid_t pid = 0, sid = 0;
  in >> pid >> sid;
  ASSERT_GT(sid, 0);
  // The check covers the session and not just the first process, because the script also starts a
  // grandchild that would outlive a plain kill of its parent.
  EXPECT_FALSE(testing::session_alive(sid));
}

TEST(CliInstall, ProvidersWithoutADirectInstallFailWithTheirId) {
  // An empty context is enough, since these providers fail with their id as the message.
  const InstallContext context;
  for (const auto& [provider, id] :
       {std::pair{storage::ProviderId::kClipboard, "clipboard"},
        std::pair{storage::ProviderId::kGeminiApi, "gemini-api"}}) {
    const auto done = install_cli_tool(context, provider, nullptr, {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, id);
    EXPECT_EQ(done.error().failure, SetupFailure::kInstallFailed);
  }
}

}  // namespace
}  // namespace mireudam::ai::setup
