/*
 * Drives the main window's close request and the quit request against a fake application and
 * checks the traces they leave. What the code under test does reaches the tests through two
 * recorders: the fake application keeps hidden windows, messages and exit codes, while the harness
 * keeps the events sent to pages. The saved close-to-tray setting decides whether a close hides
 * the window or asks the page to finish, so a test that wants the second path saves the setting
 * first.
 */
#include "shell/internal/close_and_quit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "domain/settings_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"
#include "storage/settings.h"
#include "support/command_harness.h"
#include "support/fault_injecting_file_system.h"

namespace mireudam::shell {
namespace {

// An application with named windows that records what the close and quit paths do to it.
class FakeApp final : public shell::AppHandle {
 public:
  explicit FakeApp(state::AppState* state) : state_(state) {}

  bool has_window(std::string_view label) override { return windows.contains(std::string(label)); }
  Result<void> set_window_title(std::string_view, std::string_view) override { return {}; }
  Result<void> hide_window(std::string_view label) override {
    hidden.push_back(std::string(label));
    return {};
  }
  void show_message(shell::MessageWindow message, std::function<void()>) override {
    // Keeps the title and the first line of the text only; a text without a line break is kept
    // whole, since find then gives npos.
    messages.push_back(message.title + ": " + message.text.substr(0, message.text.find('\n')));
  }
  // Runs the task on the caller's thread, so its effects can be checked as soon as the call under
  // test returns.
  void spawn_blocking(std::function<void()> task) override { task(); }
  // Drops the task, so no expectation here may depend on asynchronous work.
  void spawn_async(std::function<void(std::stop_token)>) override {}
  void request_exit(int exit_code) override { exits.push_back(exit_code); }
  state::AppState* app_state() override { return state_; }
  update::UpdateState* update_state() override { return nullptr; }

  std::set<std::string> windows = {"main", "memo"};
  std::vector<std::string> hidden;
  std::vector<std::string> messages;
  std::vector<int> exits;

 private:
  state::AppState* state_;
};

class CloseAndQuitTest : public ::testing::Test {
 protected:
  QuitServices services() {
    // Counts the forced end instead of carrying it out, so the test process lives on to check it.
    return QuitServices{&harness_.events(), [this] { ++forced_ends_; }};
  }
  // Edits a snapshot so that the other settings survive the save. A failed ASSERT leaves only this
  // helper, not the calling test.
  void set_close_to_tray(bool on) {
    storage::Settings settings = harness_.state().store_read().settings_snapshot();
    storage::WorkbenchSettings workbench = storage::workbench_or_default(settings);
    workbench.close_to_tray = on;
    settings.workbench = workbench;
    ASSERT_TRUE(domain::save_settings(harness_.store(), settings));
  }

  testing::CommandHarness harness_;
  // Must stay declared after harness_, whose state it points to: members are built in declaration
  // order.
  FakeApp app_{&harness_.state()};
  int forced_ends_ = 0;
};

TEST_F(CloseAndQuitTest, FirstCloseHidesSavesTheHintAndTellsTheTeacherOnce) {
  on_main_close_requested(app_, services());
  EXPECT_EQ(app_.hidden, std::vector<std::string>{"main"});
  EXPECT_TRUE(
      storage::workbench_or_default(harness_.state().store_read().settings_snapshot()).tray_hinted);
  const auto events = harness_.events().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[0].event, "settings:changed");
  EXPECT_NE(events[0].payload.find("\"trayHinted\":true"), std::string::npos);
  EXPECT_EQ(app_.messages, std::vector<std::string>{"미르담: 창을 닫아도 트레이에 남아 있어요."});

  // The hint saved by the first close silences the second: two hides, still one message.
  on_main_close_requested(app_, services());
  EXPECT_EQ(app_.hidden.size(), 2u);
  EXPECT_EQ(app_.messages.size(), 1u);
  EXPECT_TRUE(app_.exits.empty());
  EXPECT_EQ(forced_ends_, 0);
}

TEST_F(CloseAndQuitTest, AFailedSaveStillShowsTheNoticeAndSendsNothing) {
  harness_.files().inject_failure(platform::FaultInjectingFileSystem::Operation::kCreate, 28,
                                  platform::FaultInjectingFileSystem::kEveryTime);
  on_main_close_requested(app_, services());
  EXPECT_EQ(app_.messages.size(), 1u);
  EXPECT_TRUE(harness_.events().events().empty());
  // The snapshot stays unhinted too, so memory does not run ahead of a save that failed.
  EXPECT_FALSE(
      storage::workbench_or_default(harness_.state().store_read().settings_snapshot()).tray_hinted);
}

TEST_F(CloseAndQuitTest, WithoutCloseToTrayThePageIsAskedToFinish) {
  set_close_to_tray(false);
  on_main_close_requested(app_, services());
  const auto events = harness_.events().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "app:quit-requested");
  EXPECT_EQ(events[0].payload, "null");
  EXPECT_EQ(forced_ends_, 1);
  EXPECT_TRUE(app_.exits.empty());
  EXPECT_TRUE(app_.hidden.empty());
}

TEST_F(CloseAndQuitTest, QuitEndsAtOnceWhenThePageCannotBeTold) {
  harness_.events().fail_sends("no stream");
  request_quit(app_, services());
  EXPECT_EQ(app_.exits, std::vector<int>{0});
  EXPECT_EQ(forced_ends_, 0);

  // Sending works again, so the missing main window alone must cause the second exit.
  harness_.events().fail_sends(std::nullopt);
  app_.windows.erase("main");
  request_quit(app_, services());
  EXPECT_EQ(app_.exits, (std::vector<int>{0, 0}));
  EXPECT_TRUE(harness_.events().events().empty());
}

}  // namespace
}  // namespace mireudam::shell
