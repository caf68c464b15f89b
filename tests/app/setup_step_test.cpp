/*
 * Checks the last step of starting, setup_app, against a recorded app, a file system with injected
 * faults and a fixed clock. A start outcome that carries a sentence leads to a report file, a
 * hidden main window and an error message, and the exit code is set once that message is closed.
 * An outcome without one leads to the window title, the queued backup, the desktop setup and the
 * update loop.
 */
#include "app/setup_step.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/open_state.h"
#include "base/log_capture.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/fault_injecting_file_system.h"
#include "support/recording_shell.h"
#include "util/clock.h"

namespace mireudam::app {
namespace {

namespace fs = std::filesystem;
using Operation = platform::FaultInjectingFileSystem::Operation;

constexpr const char* kSentence = "잠금 파일을 잠글 수 없습니다: /r/app.lock (x)";

class SetupStepTest : public ::testing::Test {
 protected:
  SetupStepTest() { app_.windows["main"].title = "미르담"; }
  void run(const StartupOutcome& outcome, const SetupServices& services = {}) {
    setup_app(outcome, app_, services, files_, clock_);
  }
  // The whole report as bytes: one header line, an empty line and the sentence, with CRLF ends.
  // The time is the one clock_ gives without being set, so the comparison can be exact.
  std::string report_text() const {
    return "2025-03-01T00:00:00.000Z  미르담 0.8.8 시작 실패\r\n\r\n" + std::string(kSentence) +
           "\r\n";
  }

  testing::TempDir dir_;
  testing::RecordingApp app_;
  platform::FaultInjectingFileSystem files_;
  util::FakeClock clock_;
};

TEST_F(SetupStepTest, FailureWritesTheReportHidesAndShowsTheMessage) {
  log::ScopedCapture capture;
  const fs::path logs = dir_.path() / "logs";
  run(StartupOutcome{kSentence, logs, false});

  const fs::path report = logs / "startup-error.txt";
  EXPECT_EQ(testing::read_bytes(report), report_text());
  EXPECT_TRUE(capture.contains(std::string("ERROR mireudam: 시작 실패: ") + kSentence));
  EXPECT_EQ(app_.actions, (std::vector<std::string>{"hide:main", "message"}));
  ASSERT_EQ(app_.messages.size(), 1u);
  const shell::MessageWindow& message = app_.messages[0].window;
  EXPECT_EQ(message.title, "미르담");
  EXPECT_EQ(message.kind, shell::MessageKind::kError);
  EXPECT_EQ(message.text, std::string("미르담을 시작할 수 없습니다.\n\n") + kSentence +
                              "\n\n기록 파일: " + report.string());
  EXPECT_FALSE(app_.exit_code);  // the loop goes on until the teacher closes the message
  app_.close_messages();
  EXPECT_EQ(app_.exit_code, 1);

  // A second failed start replaces the report whole.
  testing::write_bytes(report, std::string(5000, 'x'));
  // The filler of 5000 bytes is longer than the report, so a write over it without truncating
  // would leave a tail of x and fail the comparison.
  run(StartupOutcome{kSentence, logs, false});
  EXPECT_EQ(testing::read_bytes(report), report_text());
}

TEST_F(SetupStepTest, UnwrittenReportIsNotNamed) {
  // With the report file failing at create, the message must end after the sentence, since a path
  // to a file that was not written would mislead the reader.
  files_.inject_failure(Operation::kCreate, ENOSPC);
  run(StartupOutcome{kSentence, dir_.path() / "logs", false});
  ASSERT_EQ(app_.messages.size(), 1u);
  EXPECT_EQ(app_.messages[0].window.text,
            std::string("미르담을 시작할 수 없습니다.\n\n") + kSentence);
  app_.close_messages();
  EXPECT_EQ(app_.exit_code, 1);
}

TEST_F(SetupStepTest, FallbackReportPlaces) {
  testing::ScopedEnv tmp("TMPDIR", (dir_.path() / "tmp").string());
  fs::create_directories(dir_.path() / "tmp");
  {
    testing::ScopedEnv local("LOCALAPPDATA", (dir_.path() / "local").string());
    run(StartupOutcome{kSentence, std::nullopt, false});
    EXPECT_EQ(testing::read_bytes(dir_.path() / "local" / "Mireudam" / "startup-error.txt"),
              report_text());
  }
  run(StartupOutcome{kSentence, std::nullopt, true});
  // A trial start without a logs folder reports under the temporary folder, in a subfolder per
  // user: for effective user id 1000 that is tmp/mireudam-1000/Mireudam-Trial/startup-error.txt.
  const fs::path trial_report = dir_.path() / "tmp" / ("mireudam-" + std::to_string(::geteuid())) /
                                "Mireudam-Trial" / "startup-error.txt";
  EXPECT_EQ(testing::read_bytes(trial_report), report_text());

  testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  testing::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(startup_error_file(false), std::nullopt);
  // The two runs above left their messages here, and index 0 below must be the one of the next
  // run.
  app_.messages.clear();
  run(StartupOutcome{kSentence, std::nullopt, false});
  EXPECT_EQ(app_.messages[0].window.text.find("기록 파일"), std::string::npos);
}

TEST_F(SetupStepTest, GoodStartFinishesBringingUp) {
  // Declared before the loop so that it outlives each app state opened with it.
  testing::RecordingShell::Sink sink;
  for (const bool trial : {true, false}) {
    SCOPED_TRACE(trial);
    testing::RecordingApp app;
    app.windows["main"].title = "미르담";
    storage::DataPaths paths =
        storage::build_data_paths(dir_.path() / (trial ? "t" : "r"), dir_.path(), false, trial);
    ASSERT_TRUE(storage::create_data_folders(paths));
    auto state = open_app_state(paths, sink);
    ASSERT_TRUE(state) << state.error();
    app.state = std::move(*state);

    int backups = 0;
    SetupServices services;
    services.startup_backup = [&](state::AppState&) { ++backups; };
    // This failure is on purpose: it must end as a log line, without a message or an exit code and
    // without holding back the update loop.
    services.setup_desktop = [](shell::AppHandle&) -> Result<void> { return fail("트레이 없음"); };
    services.auto_update_loop = [](shell::AppHandle&, std::stop_token) {};
    log::ScopedCapture capture;
    setup_app(StartupOutcome{std::nullopt, paths.logs_dir, trial}, app, services, files_, clock_);

    EXPECT_EQ(app.windows["main"].title, trial ? "미르담 · 체험" : "미르담");
    EXPECT_EQ(backups, 0);  // handed to the blocking pool, not awaited
    ASSERT_EQ(app.blocking_tasks.size(), 1u);
    app.blocking_tasks[0]();
    EXPECT_EQ(backups, 1);
    EXPECT_TRUE(
        capture.contains("ERROR mireudam: 트레이·3초 메모를 준비하지 못했습니다: 트레이 없음"));
    EXPECT_EQ(app.async_tasks.size(), 1u);  // the update loop starts all the same
    EXPECT_TRUE(app.messages.empty());
    EXPECT_FALSE(app.exit_code);
  }
}

}  // namespace
}  // namespace mireudam::app
