/*
 * Tests the atomic writer on files in a temporary folder, with failures injected into single file
 * operations and the sleeps recorded. A write makes the parent folder, fills a temporary file
 * beside the target, flushes and closes it, renames it over the target and then flushes the
 * folder. Once the parent folder is there, errors of denied access or of a file in use get up to
 * four attempts, while other errors end the call at once. After a failed write the target must
 * hold its old content and no temporary file may remain.
 */
#include "base/atomic_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "platform/sleeper.h"
#include "support/command_harness.h"
#include "support/fault_injecting_file_system.h"

namespace mireudam::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Operation = platform::FaultInjectingFileSystem::Operation;
using Sleeps = std::vector<std::chrono::milliseconds>;

// A file that cannot be opened reads as empty, so a missing target fails a comparison with
// expected text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class AtomicWriterTest : public ::testing::Test {
 protected:
  AtomicWriterTest() { put_file(target_, "old"); }

  testing::TempDir dir_;
  fs::path target_ = dir_.path() / "x.json";
  // The suffix is added to the whole name and does not replace the extension, so x.tmp beside it
  // stays a different file.
  fs::path temporary_ = dir_.path() / "x.json.tmp";
  platform::FaultInjectingFileSystem files_;
  platform::RecordingSleeper sleeper_;
  // The writer works through files_ and sleeper_, so faults injected later reach it; both must be
  // declared before it.
  AtomicWriter writer_{files_, sleeper_};
};

TEST_F(AtomicWriterTest, RenameFailingThreeTimesSucceedsOnTheFourthAttempt) {
  files_.inject_failure(Operation::kRename, EACCES, 3);
  ASSERT_TRUE(writer_.write(target_, "new"));
  // The pause grows by 50 ms with each failed attempt: 50, 100, then 150 before the fourth, which
  // succeeds.
  EXPECT_EQ(sleeper_.sleeps(), (Sleeps{50ms, 100ms, 150ms}));
  EXPECT_EQ(files_.calls(Operation::kRename), 4);
  // The temporary file of a failed rename is reused, not deleted, by the next attempt.
  EXPECT_EQ(files_.calls(Operation::kRemove), 0);
  EXPECT_EQ(read_file(target_), "new");
  EXPECT_FALSE(fs::exists(temporary_));
}

TEST_F(AtomicWriterTest, FourFailuresReturnTheLastErrorAndKeepTheOldContent) {
  // The first attempt fails at create (busy), the three others at rename (denied).
  files_.inject_failure(Operation::kCreate, EBUSY);
  files_.inject_failure(Operation::kRename, EACCES, platform::FaultInjectingFileSystem::kEveryTime);
  const auto written = writer_.write(target_, "new");
  ASSERT_FALSE(written);
  // EACCES is 13, the error of the last attempt; the EBUSY of the first is not reported.
  EXPECT_EQ(written.error().describe(), "Permission denied (os error 13)");
  EXPECT_EQ(sleeper_.sleeps(), (Sleeps{50ms, 100ms, 150ms}));
  EXPECT_EQ(files_.calls(Operation::kCreate), 4);
  // The first attempt never reached rename, so four attempts make three renames.
  EXPECT_EQ(files_.calls(Operation::kRename), 3);
  EXPECT_EQ(read_file(target_), "old");
  EXPECT_FALSE(fs::exists(temporary_));
}

TEST_F(AtomicWriterTest, AccessAndInUseErrorsAreRetriedAtEveryStep) {
  struct Case {
    const char* name;
    Operation operation;
    int error_number;
    // A failure before the rename removes the temporary file once, even when create itself failed;
    // a failed rename keeps it for the next attempt, hence 0.
    int removes_before_success;
  };
  const Case kCases[] = {
      {"create denied", Operation::kCreate, EACCES, 1},
      {"write not permitted", Operation::kWrite, EPERM, 1},
      {"flush busy", Operation::kSync, EBUSY, 1},
      {"rename of a running program", Operation::kRename, ETXTBSY, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::FaultInjectingFileSystem files;
    platform::RecordingSleeper sleeper;
    // Fails once, so the second attempt succeeds after one pause of 50 ms.
    files.inject_failure(c.operation, c.error_number);
    ASSERT_TRUE(AtomicWriter(files, sleeper).write(target_, c.name));
    EXPECT_EQ(sleeper.sleeps(), Sleeps{50ms});
    EXPECT_EQ(files.calls(Operation::kRemove), c.removes_before_success);
    EXPECT_EQ(read_file(target_), c.name);
    EXPECT_FALSE(fs::exists(temporary_));
  }
}

TEST_F(AtomicWriterTest, OtherErrorsEndTheCallAtOnce) {
  struct Case {
    const char* name;
    Operation operation;
    int error_number;
  };
  const Case kCases[] = {
      {"disk full on write", Operation::kWrite, ENOSPC},
      {"I/O error on flush", Operation::kSync, EIO},
      {"I/O error on close", Operation::kClose, EIO},
      {"read-only on create", Operation::kCreate, EROFS},
      {"cross-device rename", Operation::kRename, EXDEV},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::FaultInjectingFileSystem files;
    platform::RecordingSleeper sleeper;
    // The failure is permanent, so what shows the missing retry is the single create and the empty
    // list of sleeps.
    files.inject_failure(c.operation, c.error_number,
                         platform::FaultInjectingFileSystem::kEveryTime);
    const auto written = AtomicWriter(files, sleeper).write(target_, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, c.error_number);
    EXPECT_TRUE(sleeper.sleeps().empty());
    EXPECT_EQ(files.calls(Operation::kCreate), 1);
    EXPECT_EQ(read_file(target_), "old");
    EXPECT_FALSE(fs::exists(temporary_));
  }
}

TEST_F(AtomicWriterTest, ParentFolderFailureIsNotRetried) {
  // EACCES is retried in the later steps, and a second try would succeed here, as the failure is
  // injected once; the returned error shows that making the folder is tried a single time.
  files_.inject_failure(Operation::kCreateDirectories, EACCES);
  const auto written = writer_.write(dir_.path() / "new" / "x.json", "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EACCES);
  EXPECT_TRUE(sleeper_.sleeps().empty());
  EXPECT_EQ(files_.calls(Operation::kCreate), 0);
}

TEST_F(AtomicWriterTest, FileInTheWayOfTheParentFolderFailsAtOnce) {
  put_file(dir_.path() / "blocker", "a file");
  const auto written = writer_.write(dir_.path() / "blocker" / "sub" / "x.json", "new");
  ASSERT_FALSE(written);
  // Nothing is injected here: the error arises because blocker is a file and cannot hold sub.
  EXPECT_EQ(written.error().code, ENOTDIR);
  EXPECT_TRUE(sleeper_.sleeps().empty());
  EXPECT_EQ(files_.calls(Operation::kCreate), 0);
  EXPECT_EQ(read_file(dir_.path() / "blocker"), "a file");
}

TEST_F(AtomicWriterTest, LeftOverTemporaryFileIsOverwrittenAndRenamedAway) {
  put_file(temporary_, "left over from a crash, longer than the new content");
  put_file(dir_.path() / "x.tmp", "unrelated");
  ASSERT_TRUE(writer_.write(target_, "new"));
  EXPECT_EQ(read_file(target_), "new");
  EXPECT_FALSE(fs::exists(temporary_));
  EXPECT_EQ(read_file(dir_.path() / "x.tmp"), "unrelated");
}

// The folder is flushed once the rename is done, so the rename survives a power cut. A flush
// that fails then is a warning: the new content is already in place and the save stands.
TEST_F(AtomicWriterTest, TheFolderIsFlushedAfterEachRename) {
  ASSERT_TRUE(writer_.write(target_, "new"));
  EXPECT_EQ(files_.calls(Operation::kSyncFolder), 1);

  files_.inject_failure(Operation::kSyncFolder, EIO);
  {
    log::ScopedCapture log;
    ASSERT_TRUE(writer_.write(target_, "newer"));
    EXPECT_TRUE(log.contains("WARN mireudam::atomic_writer: 폴더를 디스크에 반영하지 못했습니다: " +
                             dir_.path().string() + " (Input/output error (os error 5))"))
        << ::testing::PrintToString(log.lines());
  }
  EXPECT_EQ(read_file(target_), "newer");
  EXPECT_FALSE(fs::exists(temporary_));

  // No rename, no flush.
  files_.inject_failure(Operation::kRename, EIO);
  EXPECT_FALSE(writer_.write(target_, "lost"));
  // One flush each for the first two writes, the failed flush included; the third write ended at
  // its rename.
  EXPECT_EQ(files_.calls(Operation::kSyncFolder), 2);
  EXPECT_EQ(read_file(target_), "newer");
}

TEST(AtomicWriteTest, WritesIntoAFreshNestedFolderPrivately) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "a" / "b" / "학생.json";
  const std::string content = "{\n  \"name\": \"김민지\"\n}";
  ASSERT_TRUE(atomic_write(target, content));
  EXPECT_EQ(read_file(target), content);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir.path() / "a").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir.path() / "a" / "b").permissions(), fs::perms::owner_all);

  // Empty content is a valid save: it leaves a target of zero bytes rather than an error or the
  // old text.
  ASSERT_TRUE(atomic_write(target, ""));
  EXPECT_EQ(fs::file_size(target), 0u);
  // One entry means the target alone, with no temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "a" / "b"), {}), 1);
}

}  // namespace
}  // namespace mireudam::base
