/*
 * Opens an application state over a temporary data root and checks that it keeps the given paths
 * and event sink and logs the opening. It also checks that two harnesses alive together have
 * separate roots and that a root is gone after its harness.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "support/command_harness.h"
#include "support/recording_event_sink.h"

namespace mireudam::app {
namespace {

TEST(AppStateTest, OpensOverTheDataRootAndSaysSo) {
  testing::TempDir root;
  testing::RecordingEventSink events;
  DataPaths paths = build_data_paths(root.path(), root.path(), true, false);
  // Has to exist before the open, because the line it must catch is logged during that call.
  log::ScopedCapture log;
  auto state = open_app_state(paths, events);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->paths(), paths);
  EXPECT_EQ(&(*state)->events(), &events);
  EXPECT_TRUE(log.contains("INFO mireudam::app_state: 자료 폴더 열림 data_dir=\"" +
                           paths.data_dir.string() + "\" portable=true"))
      << ::testing::PrintToString(log.lines());
}

TEST(CommandHarnessTest, GivesEachTestAFreshDataRoot) {
  std::filesystem::path root;
  {
    testing::CommandHarness harness;
    root = harness.root();
    EXPECT_EQ(harness.state().paths().root, root);
    EXPECT_TRUE(std::filesystem::is_directory(harness.state().paths().data_dir / "students"));
    testing::CommandHarness other;
    EXPECT_NE(other.root(), root);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace mireudam::app
