/*
 * Runs the export and backup commands through the shared command fixture and checks the JSON
 * answers against what is on disk. Export destinations lie in a temporary folder apart from the
 * data root, because a path inside that root is refused. The backup tests take the backups folder
 * from the application state and compare the answered entries with the files found there. Copying
 * to the extra folder goes on after the answer, so that test polls for a log line or a file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/log_capture.h"
#include "commands/command_fixture.h"
#include "storage/backup_files.h"
#include "support/zip_contents.h"

namespace mireudam::commands::test {
namespace {

namespace fs = std::filesystem;

// Waits up to five seconds for `done`, which work started after an answer makes true.
template <class F>
bool eventually(F done) {
  // 500 tries with a sleep of 10 ms make the five seconds; time spent in `done` itself comes on
  // top.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, so that a condition which came true during the final sleep still counts.
  return done();
}

class ArchiveCommandsTest : public CommandTest {
 protected:
  testing::TempDir outside_;
};

TEST_F(ArchiveCommandsTest, ExportWritesOutsideTheDataRootAndAnswersTheManifestCounts) {
  ok("student_save",
     {{"input", {{"name", "김하늘"}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", 1}}}});
  // Nothing here creates the folder 내보내기, so the export has to. Its name also takes a non-ASCII
  // path through the arguments and back.
  const std::string destination = (outside_.path() / "내보내기" / "export.zip").string();
  const auto answer = ok("export_zip", {{"input", {{"path", destination}}}});
  EXPECT_EQ(answer["path"], destination);
  EXPECT_EQ(answer["sizeBytes"], fs::file_size(destination));
  // Comparing the dumped text pins the order of the keys as well as the numbers.
  EXPECT_EQ(answer["counts"].dump(), R"({"classes":0,"students":1,"notes":0,"drafts":0})");
  const auto names = testing::zip_entry_names(destination);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "export-manifest.json");
}

TEST_F(ArchiveCommandsTest, ExportRefusesADestinationInsideTheDataRoot) {
  const fs::path root = harness_.root();
  // The third path leaves `data` again through `..` and ends in `logs`, still inside the root.
  for (const fs::path& inside : {root / "export.zip", root / "backups" / "export.zip",
                                 root / "data" / ".." / "logs" / "export.zip"}) {
    SCOPED_TRACE(inside.string());
    EXPECT_EQ(refused("export_zip", {{"input", {{"path", inside.string()}}}}),
              "내보낼 파일은 프로그램 자료 폴더 밖에 저장해 주세요.");
    EXPECT_FALSE(fs::exists(inside));
    // A refused export may not leave its temporary file behind either.
    EXPECT_FALSE(fs::exists(inside.string() + ".tmp"));
  }
  // A sibling whose name merely starts like the root is outside it.
  const fs::path sibling = root.string() + "-copy/export.zip";
  ok("export_zip", {{"input", {{"path", sibling.string()}}}});
  EXPECT_TRUE(fs::exists(sibling));
  // The sibling lies beside the root and not in `outside_`, so the test removes it itself.
  fs::remove_all(sibling.parent_path());
}

TEST_F(ArchiveCommandsTest, BackupNowAnswersTheEntryAndBackupListShowsItNewestFirst) {
  const fs::path backups = harness_.state().paths().backups_dir;
  // With the folder gone, the list has to answer an empty array and not fail.
  fs::remove_all(backups);
  EXPECT_EQ(ok("backup_list").dump(), "[]");
  const auto first = ok("backup_now");
  const auto second = ok("backup_now");  // the same minute: a name of its own
  EXPECT_NE(first["fileName"], second["fileName"]);
  for (const auto& entry : {first, second}) {
    EXPECT_TRUE(storage::is_backup_file_name(entry["fileName"].get<std::string>()));
    EXPECT_EQ(entry["path"], (backups / entry["fileName"].get<std::string>()).string());
    EXPECT_EQ(entry["sizeBytes"], fs::file_size(entry["path"].get<std::string>()));
  }
  const auto listed = ok("backup_list");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], second);
  EXPECT_EQ(listed[1], first);
}

TEST_F(ArchiveCommandsTest, BackupNowCopiesIntoTheExtraFolderAfterAnswering) {
  const fs::path missing = outside_.path() / "usb";
  harness_.store().write()->settings.data.extra_backup_dir = missing.string();
  {
    // The capture opens before the command, since the message may be logged at any moment once the
    // answer is out.
    log::ScopedCapture capture;
    ok("backup_now");
    EXPECT_TRUE(eventually([&] {
      return capture.contains("추가 백업 폴더에 연결할 수 없습니다: " + missing.string());
    }));
    // A folder that cannot be reached is reported and not created.
    EXPECT_FALSE(fs::exists(missing));
  }
  fs::create_directories(missing);
  clock_.advance(std::chrono::minutes(1));
  const auto entry = ok("backup_now");
  const fs::path copy = missing / entry["fileName"].get<std::string>();
  EXPECT_TRUE(eventually([&] { return fs::exists(copy); }));
  // The file can exist before its content is complete, so the size is polled too.
  EXPECT_TRUE(eventually([&] { return fs::file_size(copy) == entry["sizeBytes"]; }));
}

}  // namespace
}  // namespace mireudam::commands::test
