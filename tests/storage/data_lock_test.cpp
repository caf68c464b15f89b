/*
 * Checks that one data folder has one holder at a time, within a process and across processes, and
 * that the lock ends when its holder lets go or exits. Each test takes the lock through
 * lock_data_folder, tries again while it is held, and compares the refusal with the full sentence
 * shown to the user. Most then release it and lock once more.
 */
#include "storage/data_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/command_harness.h"

// Declared outside the namespace so that it names the C library's variable, passed on to the
// spawned program.
extern char** environ;

namespace mireudam::storage {
namespace {

class DataLockTest : public ::testing::Test {
 protected:
  // The lock file lies directly in root, which build_data_paths is not relied on to create.
  void SetUp() override { std::filesystem::create_directories(paths_.root); }
  std::string held_sentence() const {
    return "미르담이 이미 이 자료 폴더(" + paths_.root.string() +
           ")를 쓰고 있습니다. 열려 있는 창을 쓰거나, 그 창을 닫은 뒤 다시 실행해 주세요.";
  }
  testing::TempDir dir_;
  storage::DataPaths paths_ = storage::build_data_paths(dir_.path() / "root", dir_.path(), false, false);
};

// Classic POSIX record locks belong to the process and would let this second attempt through, so
// the lock must be tied to the open file.
TEST_F(DataLockTest, SecondDescriptorInTheSameProcessIsRefused) {
  auto first = storage::lock_data_folder(paths_);
  ASSERT_TRUE(first) << first.error();
  auto second = storage::lock_data_folder(paths_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), held_sentence());
  *first = platform::FileLock();  // released: the stale file is simply locked again
  EXPECT_TRUE(storage::lock_data_folder(paths_));
}

TEST_F(DataLockTest, AnotherProcessIsRefused) {
  // Two pipes order the processes: the child reports on ready once it has tried to lock, then
  // waits on release until the parent has been refused.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = storage::lock_data_folder(paths_);
    // Sends L for locked or F for failed, since an assertion in the child wouldn't reach the
    // parent's result. The child leaves by _exit, which skips destructors and so leaves the shared
    // temporary folder alone.
    const char state = lock ? 'L' : 'F';
    (void)!::write(ready[1], &state, 1);
    char ignored;
    (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'L');
  auto refused = storage::lock_data_folder(paths_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), held_sentence());
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child never released the lock itself; its exit closed the descriptor, and that has to be
  // enough.
  EXPECT_TRUE(storage::lock_data_folder(paths_));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(DataLockTest, ChildProcessesDoNotInheritTheLock) {
  auto lock = storage::lock_data_folder(paths_);
  ASSERT_TRUE(lock);
  pid_t child = 0;
  char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  // Until the child has replaced its image it may still share our descriptors; the lock must be
  // gone from it once it runs the other program.
  const auto own_image = std::filesystem::read_symlink("/proc/self/exe");
  const auto child_image = std::filesystem::path("/proc") / std::to_string(child) / "exe";
  // Waits up to about 5 seconds, 5000 tries of 1 ms. A failed read_symlink returns an empty path,
  // which also differs from own_image, hence the check of error.
  for (int tries = 0; tries < 5000; ++tries) {
    std::error_code error;
    if (std::filesystem::read_symlink(child_image, error) != own_image && !error) break;
    ::usleep(1000);
  }
  *lock = platform::FileLock();
  // The child still sleeps here, so an inherited descriptor would keep the folder locked and fail
  // this attempt.
  auto again = storage::lock_data_folder(paths_);
  EXPECT_TRUE(again) << again.error();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST_F(DataLockTest, DeletingTheFileDoesNotLetASecondLockerIn) {
  auto lock = storage::lock_data_folder(paths_);
  ASSERT_TRUE(lock);
  // A new file under the same name would carry no lock, so the refusal must not depend on the name
  // still existing.
  std::filesystem::remove(paths_.root / "app.lock");
  auto second = storage::lock_data_folder(paths_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), held_sentence());
}

TEST_F(DataLockTest, UnopenableLockFileNamesIt) {
  // A folder in the file's place makes opening fail, which must be reported as such and not as a
  // folder in use.
  std::filesystem::create_directories(paths_.root / "app.lock");
  auto refused = storage::lock_data_folder(paths_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "잠금 파일을 열 수 없습니다: " + (paths_.root / "app.lock").string() +
                                 " (Is a directory (os error 21))");
}

}  // namespace
}  // namespace mireudam::storage
