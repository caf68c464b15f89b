// open_path through the real dispatcher, with a recording desktop opener.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_files.h"
#include "support/command_harness.h"
#include "support/recording_file_opener.h"

namespace mireudam::commands {
namespace {

namespace fs = std::filesystem;
using Mode = testing::RecordingFileOpener::Mode;

// opener_ must be declared before harness_: options() runs while harness_ is being initialised and
// passes on the opener's address. Members are destroyed in reverse, so the opener also outlives
// the harness that points to it.
class OpenPathTest : public ::testing::Test {
 protected:
  testing::HarnessOptions options() {
    testing::HarnessOptions options;
    options.services.file_opener = &opener_;
    // Short, because the test with a hanging file manager has to sit through this wait.
    options.services.folder_open_wait = std::chrono::milliseconds(300);
    return options;
  }
  dispatch::CommandReply open(std::string_view target) {
    return harness_.invoke("main", "open_path", {{"target", target}});
  }
  const storage::DataPaths& paths() { return harness_.state().paths(); }

  testing::RecordingFileOpener opener_;
  testing::CommandHarness harness_{options()};
};

TEST_F(OpenPathTest, ShowsEachFolderAsItsFileAddress) {
  fs::create_directories(paths().backups_dir);
  fs::create_directories(paths().logs_dir);
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"dataDir", paths().data_dir}, {"backupDir", paths().backups_dir}, {"logDir", paths().logs_dir}};
  std::vector<std::string> expected;
  for (const auto& [target, folder] : cases) {
    const dispatch::CommandReply reply = open(target);
    ASSERT_TRUE(reply.ok()) << target << ": " << reply.json();
    EXPECT_TRUE(testing::reply_value(reply).is_null());
    expected.push_back(platform::file_url(folder));
  }
  EXPECT_EQ(opener_.urls(), expected);
}

TEST_F(OpenPathTest, AMissingFolderOrAFileInItsPlaceIsReportedAndNothingIsCreatedOrOpened) {
  fs::remove_all(paths().backups_dir);
  const dispatch::CommandReply missing = open("backupDir");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(testing::reply_sentence(missing),
            "폴더를 찾을 수 없습니다: " + paths().backups_dir.string());
  EXPECT_FALSE(fs::exists(paths().backups_dir));

  fs::remove_all(paths().logs_dir);
  // The folder has to be removed first, since a file cannot be created at a path that is a
  // directory. An existing path is not enough for the command; it must be a folder.
  std::ofstream(paths().logs_dir) << "파일";
  const dispatch::CommandReply file = open("logDir");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(testing::reply_sentence(file), "폴더를 찾을 수 없습니다: " + paths().logs_dir.string());
  EXPECT_TRUE(opener_.urls().empty());
}

TEST_F(OpenPathTest, TheDesktopsRefusalIsAnsweredWithItsReason) {
  opener_.set_mode(Mode::kRefuse);
  const dispatch::CommandReply reply = open("dataDir");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(testing::reply_sentence(reply), "폴더를 열 수 없습니다: No application is registered");
}

TEST_F(OpenPathTest, AFileManagerThatHangsIsGivenUpOnWhileOtherCommandsAnswer) {
  opener_.set_mode(Mode::kHold);
  // Started in the background because the held opener keeps the reply pending. The loop below
  // waits until the opener has been reached, so settings_get is certain to run while the folder is
  // still being opened.
  std::future<dispatch::CommandReply> reply =
      harness_.start("main", "open_path", {{"target", "dataDir"}});
  while (opener_.urls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(harness_.invoke("main", "settings_get").ok());
  const dispatch::CommandReply answered = reply.get();
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(testing::reply_sentence(answered),
            "폴더가 응답하지 않습니다: " + paths().data_dir.string());
  // The command gave up, but the opener call is still held; it is let go before the fixture is
  // torn down.
  opener_.release();
}

TEST_F(OpenPathTest, OnlyTheThreeFolderNamesAreTaken) {
  // Names are matched exactly, including case, and a path is not accepted as a target. None of
  // these may reach the opener.
  for (const std::string target : {"DataDir", "../data", "tempDir"}) {
    EXPECT_FALSE(open(target).ok()) << target;
  }
  EXPECT_FALSE(harness_.invoke("main", "open_path", nlohmann::json::object()).ok());
  EXPECT_TRUE(opener_.urls().empty());
}

}  // namespace
}  // namespace mireudam::commands
