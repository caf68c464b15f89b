/*
 * Runs a scripted fake tool as if it were an installer and checks how its output, exit and
 * duration become a result. Each test writes the script first, since the tool reads it through an
 * environment variable, and then calls run_installer_program or installed_version_matches with the
 * shared launcher. Time limits and cancellation are verified by looking for surviving processes in
 * the session the tool recorded.
 */
#include "aisetup/internal/installer_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/command_harness.h"
#include "support/process_probe.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fake tool linked as <temp>/bin/claude, run with the script written by script().
class InstallerRunTest : public ::testing::Test {
 protected:
  InstallerRunTest() {
    fs::create_directories(temp_.path() / "bin");
    fs::create_symlink(MIREUDAM_FAKE_TOOL, program());
  }
  fs::path program() const { return temp_.path() / "bin" / "claude"; }
  fs::path pids() const { return temp_.path() / "pids"; }
  void script(const std::string& text) { std::ofstream(temp_.path() / "tool.script") << text; }
  SetupCommand command() const {
    SetupCommand c;
    c.program = program();
    c.args = {"install", "latest"};
    return c;
  }
  // Reads the second number of the pid file, the session id. It gives 0 if the tool never wrote
  // the file.
  pid_t recorded_session() const {
    std::ifstream in(pids());
    pid_t pid = 0, sid = 0;
    in >> pid >> sid;
    return sid;
  }

  testing::TempDir temp_;
  // Uses temp_, and launcher_ is built from this member, so the three have to stay declared in
  // this order.
  const FixedEnvironment environment_{
      ChildEnv{{"HOME", temp_.path().string()},
               {"MRD_FAKE_TOOL_SCRIPT", (temp_.path() / "tool.script").string()}}};
  const SetupLauncher launcher_{environment_};
};

TEST_F(InstallerRunTest, FailedRunsTable) {
  struct Case {
    const char* name;
    std::string script;
    std::string message;
    SetupFailure failure;
  };
  // The output decides the kind: ECONNREFUSED in the text makes a failed exit a network block. The
  // message is the output without its final line feed, and stays empty when the tool printed
  // nothing.
  const Case kCases[] = {
      {"proxy", "err connect ECONNREFUSED 127.0.0.1:443\nexit 1\n",
       "connect ECONNREFUSED 127.0.0.1:443", SetupFailure::kNetworkBlocked},
      {"silent", "exit 1\n", "", SetupFailure::kInstallFailed},
      {"signal", "out 중단\nsignal 9\n", "중단", SetupFailure::kInstallFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    script(c.script);
    const auto ran = run_installer_program(launcher_, command(), 30s, {});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, c.message);
    EXPECT_EQ(ran.error().failure, c.failure);
  }
}

TEST_F(InstallerRunTest, CollectionStopsAfterTheChunkThatPasses64KiB) {
  // 102400 bytes exceed the 65536 that are collected, so the line printed afterwards is lost. The
  // error then keeps 400 bytes of what was collected, all of it filler.
  script("spam 102400\nout 끝 표시\nexit 1\n");
  const auto ran = run_installer_program(launcher_, command(), 30s, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message.size(), 400u);
  EXPECT_EQ(ran.error().message.find("끝 표시"), std::string::npos);
  EXPECT_EQ(ran.error().message.find_first_not_of("x\n"), std::string::npos);

  script("out 설치 완료\n");
  const auto ok = run_installer_program(launcher_, command(), 30s, {});
  ASSERT_TRUE(ok);
  // On success the output is returned as printed, line feed included, unlike the trimmed error
  // message.
  EXPECT_EQ(*ok, "설치 완료\n");
}

TEST_F(InstallerRunTest, TimeLimitAndCancellationEndTheWholeTree) {
  script("pidfile " + pids().string() + "\ngrandchild group 60000\nsleep 60000\n");
  const auto limited = run_installer_program(launcher_, command(), 300ms, {});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message, "설치가 끝나지 않았습니다");
  // Checking the session instead of one pid also catches the grandchild, which would otherwise
  // sleep on for a minute.
  EXPECT_FALSE(testing::session_alive(recorded_session()));

  // Removes the first run's record, so the later check cannot pass by reading the old session.
  fs::remove(pids());
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  // The 30 s limit is far beyond the 300 ms delay, so it is the stop request that ends this run.
  const auto cancelled = run_installer_program(launcher_, command(), 30s, stop.get_token());
  // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "취소했습니다");
  EXPECT_FALSE(testing::session_alive(recorded_session()));
}

TEST_F(InstallerRunTest, VersionCheck) {
  script("out codex-cli 1.2.3\r\n");
  EXPECT_TRUE(installed_version_matches(launcher_, program(), "1.2.3", {}));
  // The version has to match in full; 1.2 is merely the start of the reported 1.2.3.
  EXPECT_FALSE(installed_version_matches(launcher_, program(), "1.2", {}));

  // A folder of the tool's name runs nothing.
  const fs::path folder = temp_.path() / "dir" / "claude";
  fs::create_directories(folder);
  script("pidfile " + pids().string() + "\nout codex-cli 1.2.3\n");
  EXPECT_FALSE(installed_version_matches(launcher_, folder, "1.2.3", {}));
  // The script would have written this file, so its absence shows that the tool was not started.
  EXPECT_FALSE(fs::exists(pids()));

  script("sleep 60000\nout codex-cli 1.2.3\n");
  std::stop_source stop;
  // The stop is requested before the call, so the check has to give up without waiting out the
  // 60000 ms sleep.
  stop.request_stop();
  EXPECT_FALSE(installed_version_matches(launcher_, program(), "1.2.3", stop.get_token()));
}

}  // namespace
}  // namespace mireudam::ai::setup
