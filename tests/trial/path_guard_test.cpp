// The path comparison and the real-folder guard on a real tree with real symbolic links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/path_compare.h"
#include "storage/data_paths.h"
#include "support/command_harness.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnknownRoot =
    "실제 자료 폴더를 알 수 없어 체험 모드에서는 파일을 쓰거나 가져올 수 없어요.";
constexpr const char* kInRealRoot =
    "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.";

class PathGuardTest : public ::testing::Test {
 protected:
  // The link desk leads to the harmless folder and link into the real root. Both are made last,
  // after the folders they point to.
  PathGuardTest() {
    fs::create_directories(real_root() / "backups");
    fs::create_directories(t() / "other");
    fs::create_directory_symlink(t() / "other", t() / "desk");
    fs::create_directory_symlink(real_root(), t() / "link");
  }

  fs::path t() const { return dir_.path(); }
  fs::path real_root() const { return dir_.path() / "local" / "Mireudam"; }

  // Only the last flag changes between calls, so a different answer from the guard comes from the
  // trial mode alone.
  storage::DataPaths paths(bool trial) const {
    return storage::build_data_paths(t() / "trial" / "app", t() / "program", false, trial);
  }

  testing::TempDir dir_;
};

struct Row {
  std::string relative;
  bool refused;
};

// The two near names, Mireudam2 and Mireud, show that whole folder names are compared: a longer or
// shorter name with the same beginning is not inside.
std::vector<Row> rows() {
  return {
      {"LOCAL/mireudam/backups/x.zip", true},  // letter case
      {"desk/../local/Mireudam/x.csv", true},  // ".." cleaned before the link is looked at
      {"link/x.zip", true},                    // a link into the real root
      {"local/Mireudam/not-yet/deeper/x.zip", true},
      {"local/Mireudam", true},
      {"local/Mireudam/", true},
      {"local/Mireudam2/x.csv", false},
      {"local/Mireud", false},
      {"other/x.zip", false},
  };
}

TEST_F(PathGuardTest, RefusesEveryWayIntoTheRealRootInTrialModeOnly) {
  for (const Row& row : rows()) {
    const fs::path target = t().string() + "/" + row.relative;
    SCOPED_TRACE(row.relative);
    auto in_trial = storage::refuse_real_folder_in_trial(paths(true), real_root(), target);
    if (row.refused) {
      ASSERT_FALSE(in_trial);
      EXPECT_EQ(in_trial.error(), kInRealRoot);
    } else {
      EXPECT_TRUE(in_trial);
    }
    // With an unknown real root every target is refused, even other/x.zip, since nothing can show
    // that it lies outside.
    auto unknown = storage::refuse_real_folder_in_trial(paths(true), std::nullopt, target);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), kUnknownRoot);
    EXPECT_TRUE(storage::refuse_real_folder_in_trial(paths(false), real_root(), target));
    // Outside trial mode even an unknown root refuses nothing.
    EXPECT_TRUE(storage::refuse_real_folder_in_trial(paths(false), std::nullopt, target));

    EXPECT_EQ(platform::paths_overlap(target, real_root()), row.refused);
    // The overlap must not depend on the order of its arguments.
    EXPECT_EQ(platform::paths_overlap(real_root(), target), row.refused);
  }
}

TEST_F(PathGuardTest, LooksAtTheLinksAgainOnEveryCall) {
  const fs::path moving = t() / "moving";
  fs::create_directory_symlink(t() / "other", moving);
  EXPECT_FALSE(platform::paths_overlap(moving / "x.zip", real_root()));
  fs::remove(moving);
  fs::create_directory_symlink(real_root() / "backups", moving);
  // The same path now gives the other answer, which an answer remembered from the first call would
  // miss.
  EXPECT_TRUE(platform::paths_overlap(moving / "x.zip", real_root()));
  EXPECT_TRUE(platform::path_is_within(moving, real_root()));
  // A dangling link is a name that does not exist yet: compared where it is, not followed.
  fs::remove(moving);
  fs::create_directory_symlink(real_root() / "gone", moving);
  EXPECT_FALSE(platform::path_is_within(moving / "x.zip", real_root()));
}

TEST_F(PathGuardTest, NormalisesCleanedPathsBelowTheLongestExistingFolder) {
  // The temporary folder may itself be reached through a link, so expected paths start from its
  // resolved form.
  const fs::path canonical_t = fs::canonical(t());
  // The folder a does not exist and is removed together with its ".."; desk is resolved to other,
  // and b/c is added as written.
  EXPECT_EQ(platform::normalize_path(t() / "desk" / "a" / ".." / "b" / "./c"),
            canonical_t / "other" / "b" / "c");
  // Going up past the root stays at the root. Seven steps are enough only while the temporary
  // folder lies at most seven levels deep.
  EXPECT_EQ(platform::normalize_path(t() / ".." / ".." / ".." / ".." / ".." / ".." / ".." / "x"),
            fs::path("/x"));
  EXPECT_EQ(platform::normalize_path(t() / "link" / "backups"),
            fs::canonical(real_root()) / "backups");
}

}  // namespace
}  // namespace mireudam::trial
