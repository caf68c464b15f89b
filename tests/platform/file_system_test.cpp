/*
 * Checks the local file system on real temporary folders, by what ends up on disk and by the errno
 * code of each expected failure. It then checks which error codes count as access or in-use
 * errors. The last test drives the fault-injecting file system, where failures are planned per
 * operation before the calls they should hit, and confirms that calls outside the plan still reach
 * the disk.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/command_harness.h"
#include "support/fault_injecting_file_system.h"

namespace mireudam::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// rather than throws.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The old content is longer than the new, so without truncation its tail would follow "new" in the
// final comparison.
TEST(LocalFileSystemTest, CreatesFilesPrivatelyAndTruncatesExistingOnes) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "f.json";
  std::ofstream(path) << "longer old content";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

  auto file = local_file_system().create_for_writing(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->write_all("new"));
  ASSERT_TRUE((*file)->sync());
  ASSERT_TRUE((*file)->close());
  // The file object must remember that it is closed: a second close reports EBADF instead of
  // success.
  EXPECT_EQ((*file)->close().error().code, EBADF);
  EXPECT_EQ(read_file(path), "new");

  const fs::path fresh = dir.path() / "fresh";
  // The returned file object is a temporary and is gone after this statement; the file itself
  // stays, so its permissions can be read. They must be exactly 0600, with nothing for group or
  // others.
  ASSERT_TRUE(local_file_system().create_for_writing(fresh));
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(LocalFileSystemTest, CreateDirectories) {
  testing::TempDir dir;
  FileSystem& files = local_file_system();
  ASSERT_TRUE(files.create_directories(dir.path() / "a" / "b" / "c"));
  EXPECT_EQ(fs::status(dir.path() / "a" / "b" / "c").permissions(), fs::perms::owner_all);
  EXPECT_TRUE(files.create_directories(dir.path() / "a" / "b"));  // already there

  std::ofstream(dir.path() / "file") << "x";
  // A file in the place of the wanted folder gives EEXIST, while a file in the middle of the path
  // gives ENOTDIR. An existing folder, as above, is a success.
  EXPECT_EQ(files.create_directories(dir.path() / "file").error().code, EEXIST);
  EXPECT_EQ(files.create_directories(dir.path() / "file" / "sub").error().code, ENOTDIR);
}

TEST(LocalFileSystemTest, RenameReplacesAndErrorsCarryTheSystemText) {
  testing::TempDir dir;
  FileSystem& files = local_file_system();
  std::ofstream(dir.path() / "from") << "from";
  std::ofstream(dir.path() / "to") << "to";
  ASSERT_TRUE(files.rename_replace(dir.path() / "from", dir.path() / "to"));
  EXPECT_EQ(read_file(dir.path() / "to"), "from");
  EXPECT_FALSE(fs::exists(dir.path() / "from"));

  // The rename has just moved this name away, so removing it must fail with ENOENT, which is the 2
  // in the text.
  const auto removed = files.remove_file(dir.path() / "from");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().describe(), "No such file or directory (os error 2)");
}

TEST(FileSystemTest, SyncFolderFlushesAFolderAndNamesWhatIsNotOne) {
  testing::TempDir dir;
  LocalFileSystem files;
  EXPECT_TRUE(files.sync_folder(dir.path()));
  std::ofstream(dir.path() / "file") << "x";
  // The error is the errno value that sync_folder must report for the path.
  struct Case {
    const char* name;
    fs::path path;
    int error;
  };
  const Case kCases[] = {
      {"missing", dir.path() / "missing", ENOENT},
      {"a file", dir.path() / "file", ENOTDIR},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto synced = files.sync_folder(c.path);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().code, c.error);
  }
}

TEST(FileSystemTest, AccessAndInUseErrors) {
  // The two lists fix the border of the classification: a code moved from one to the other changes
  // which failures callers take for a file that is locked or in use.
  for (int retried : {EACCES, EPERM, EBUSY, ETXTBSY}) {
    EXPECT_TRUE(is_access_or_in_use_error(os_error_from_errno(retried))) << retried;
  }
  for (int final_error : {ENOSPC, EIO, ENOENT, ENOTDIR, EROFS, EEXIST}) {
    EXPECT_FALSE(is_access_or_in_use_error(os_error_from_errno(final_error))) << final_error;
  }
}

TEST(FaultInjectingFileSystemTest, FailsThePlannedCallsOnly) {
  testing::TempDir dir;
  using Operation = FaultInjectingFileSystem::Operation;
  FaultInjectingFileSystem files;
  // Two failures after one call that passes: call 1 succeeds, calls 2 and 3 fail with ENOSPC, call
  // 4 succeeds. Failed calls are counted too, hence the 4 below.
  files.inject_failure(Operation::kCreateDirectories, ENOSPC, 2, 1);
  const fs::path folder = dir.path() / "d";
  EXPECT_TRUE(files.create_directories(folder));
  EXPECT_EQ(files.create_directories(folder).error().code, ENOSPC);
  EXPECT_EQ(files.create_directories(folder).error().code, ENOSPC);
  EXPECT_TRUE(files.create_directories(folder));
  EXPECT_EQ(files.calls(Operation::kCreateDirectories), 4);

  // A failed write writes nothing; the file stays usable.
  files.inject_failure(Operation::kWrite, ENOSPC);
  auto file = files.create_for_writing(folder / "f");
  ASSERT_TRUE(file);
  // With no count given, the plan covers a single call, so the next write goes through.
  EXPECT_EQ((*file)->write_all("lost").error().describe(), "No space left on device (os error 28)");
  ASSERT_TRUE((*file)->write_all("kept"));
  ASSERT_TRUE((*file)->close());
  EXPECT_EQ(read_file(folder / "f"), "kept");

  // This plan does not run out; only clear ends it. The last removal can succeed only if the two
  // failed ones left the file on disk.
  files.inject_failure(Operation::kRemove, EBUSY, FaultInjectingFileSystem::kEveryTime);
  EXPECT_FALSE(files.remove_file(folder / "f"));
  EXPECT_FALSE(files.remove_file(folder / "f"));
  files.clear();
  EXPECT_TRUE(files.remove_file(folder / "f"));
}

}  // namespace
}  // namespace mireudam::platform
