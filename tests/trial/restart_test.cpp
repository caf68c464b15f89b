// The restart with a stand-in program that reports how it was started.
#include "trial/restart.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/log_capture.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "trial/stand_in_report.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;

class RestartTest : public ::testing::Test {
 protected:
  RestartTest() {
    control_.set_executable_source([]() -> Result<fs::path, platform::OsError> {
      return fs::path(MIREUDAM_FAKE_RESTART_TARGET);
    });
    control_.set_exit_request([this](int code) { exits_.push_back(code); });
  }

  fs::path report() const { return dir_.path() / "report.txt"; }

  testing::TempDir dir_;
  testing::ScopedEnv out_{"MRD_FAKE_TARGET_OUT", report().string()};
  testing::ScopedEnv marker_{"MRD_FAKE_MARKER", "물려받음"};
  ProcessControl control_;
  std::vector<int> exits_;
};

TEST_F(RestartTest, StartsTheProgramDetachedWithTheModesArgumentsOnly) {
  // Descriptors of the kind the program holds: a lock file and a listening socket.
  const int lock = ::open((dir_.path() / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  httplib::Server server;
  ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);

  const std::string pid = std::to_string(::getpid());
  // The program is expected to start in its own folder. It reports the path from getcwd, which has
  // links resolved, so the configured path must be written without links.
  const std::string folder = fs::path(MIREUDAM_FAKE_RESTART_TARGET).parent_path().string();
  struct Case {
    RestartMode mode;
    std::string arguments;
  };
  // A reset passes --trial-reset alone, without --trial. In the last case the 7 is not handed on:
  // the new program gets the number of the process that starts it.
  const Case cases[] = {
      {{.after = std::nullopt, .trial = true, .trial_reset = false},
       "arg --trial\narg --after\narg " + pid + "\n"},
      {{.after = std::nullopt, .trial = true, .trial_reset = true},
       "arg --trial-reset\narg --after\narg " + pid + "\n"},
      {{.after = 7, .trial = false, .trial_reset = false}, "arg --after\narg " + pid + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // All cases share one report path, so an old report would be read as the new program's.
    fs::remove(report());
    log::ScopedCapture capture;
    ASSERT_TRUE(restart_app(control_, c.mode));
    const std::string reported = wait_for_report(report());
    const std::size_t session = reported.find("session ");
    ASSERT_NE(session, std::string::npos) << reported;
    const std::size_t session_end = reported.find('\n', session);
    // A session of its own, not ours.
    EXPECT_NE(reported.substr(session + 8, session_end - session - 8), std::to_string(::getsid(0)));
    // The session id cannot be known beforehand, so its line is checked above and cut out here,
    // and everything else is compared as one text.
    EXPECT_EQ(reported.substr(0, session) + reported.substr(session_end + 1),
              c.arguments + "cwd " + folder + "\nmarker 물려받음\nfds 0 1 2\nend\n");
    EXPECT_TRUE(capture.contains(fmt::format("체험 모드 전환: 다시 시작 trial={} reset={}",
                                             c.mode.trial, c.mode.trial_reset)));
  }
  // Each successful restart asks for exactly one exit, with code 0.
  EXPECT_EQ(exits_, (std::vector<int>{0, 0, 0}));
  ::close(lock);
}

TEST_F(RestartTest, AProgramThatCannotStartAsksForNoExit) {
  // The path is known here but nothing is there, so the start itself fails; further down the path
  // cannot be found out at all, which has a different sentence.
  control_.set_executable_source(
      [this]() -> Result<fs::path, platform::OsError> { return dir_.path() / "missing"; });
  auto started = restart_app(
      control_, RestartMode{.after = std::nullopt, .trial = true, .trial_reset = false});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "프로그램을 다시 시작하지 못했습니다: " +
                                 platform::os_error_from_errno(ENOENT).describe());
  control_.set_executable_source([]() -> Result<fs::path, platform::OsError> {
    return fail(platform::os_error_from_errno(EACCES));
  });
  auto unknown = restart_app(control_, RestartMode{});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "프로그램 위치를 알 수 없습니다: " + platform::os_error_from_errno(EACCES).describe());
  // Neither failure may ask for an exit, or the running program would end with nothing to take its
  // place.
  EXPECT_TRUE(exits_.empty());
}

}  // namespace
}  // namespace mireudam::trial
