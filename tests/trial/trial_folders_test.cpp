// Where the trial folders lie and how a trial root is recognised.
#include "trial/trial_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;

// Checks where the trial folder is placed and which data roots count as trial roots. The fixture
// creates a program folder in a temporary directory, and a data_dir.txt written there moves the
// real data root, so each case can set the real root against a fixed local folder. Refusals are
// compared by their exact message.
constexpr const char* kOverlap = "체험 폴더가 실제 자료 폴더와 겹쳐서 체험 모드를 열 수 없어요.";

class TrialFoldersTest : public ::testing::Test {
 protected:
  TrialFoldersTest() { fs::create_directories(program()); }

  fs::path t() const { return dir_.path(); }
  fs::path program() const { return t() / "program"; }
  fs::path local() const { return t() / "local"; }
  void redirect(const fs::path& root) const {
    testing::write_bytes(program() / "data_dir.txt", root.string() + "\n");
  }

  testing::TempDir dir_;
};

TEST_F(TrialFoldersTest, TheBaseFolderStaysInTheLocalFolderElseBesideTheRealRoot) {
  redirect(t() / "d" / "x" / "y");
  auto with_local = check_trial_folder(program(), local());
  ASSERT_TRUE(with_local) << with_local.error();
  EXPECT_EQ(*with_local, local() / "Mireudam-Trial");

  auto without = check_trial_folder(program(), std::nullopt);
  ASSERT_TRUE(without) << without.error();
  // With no local folder the trial folder becomes a sibling of the real root: d/x/y gives
  // d/x/Mireudam-Trial.
  EXPECT_EQ(*without, t() / "d" / "x" / "Mireudam-Trial");
  auto root = storage::trial_data_root(t() / "d" / "x" / "y", std::nullopt);
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, t() / "d" / "x" / "Mireudam-Trial" / "app");

  fs::remove(program() / "data_dir.txt");
  auto plain = check_trial_folder(program(), local());
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, local() / "Mireudam-Trial");
  auto nowhere = check_trial_folder(program(), std::nullopt);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "LOCALAPPDATA 폴더를 찾을 수 없습니다.");
}

TEST_F(TrialFoldersTest, ARealRootThatMeetsTheTrialFoldersIsRefused) {
  // Every path lies inside "/", so no trial folder could be kept apart from it.
  auto drive_root = storage::trial_data_root("/", std::nullopt);
  ASSERT_FALSE(drive_root);
  EXPECT_EQ(drive_root.error(), kOverlap);

  fs::create_directories(local() / "Mireudam-Trial" / "inner");
  // The link's own path shows no overlap; only its resolved target lies in the trial folder.
  fs::create_directory_symlink(local() / "Mireudam-Trial" / "inner", t() / "sym");
  // In order: the trial root itself, a folder below it, a folder above it, a link into it, and its
  // base spelled in another letter case.
  for (const fs::path& real_root :
       {local() / "Mireudam-Trial" / "app", local() / "Mireudam-Trial" / "app" / "data", local(),
        fs::path(t() / "sym"), fs::path(t().string() + "/LOCAL/mireudam-trial")}) {
    SCOPED_TRACE(real_root.string());
    redirect(real_root);
    auto checked = check_trial_folder(program(), local());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), kOverlap);
  }
}

TEST_F(TrialFoldersTest, TheTrialRootIsRecognisedByItsTwoExactNames) {
  const fs::path base = local() / "Mireudam-Trial";
  auto found = trial_base_folder(storage::build_data_paths(base / "app", program(), false, true));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, base);
  // Names must match exactly here, unlike the overlap check: "Mireudam-trial" and "App" are
  // refused even with the trial flag set, and a bare "app" has no base folder name at all.
  for (const auto& [root, trial] :
       {std::pair{base / "app", false}, std::pair{local() / "Mireudam" / "app", false},
        std::pair{local() / "Mireudam-trial" / "app", true}, std::pair{base / "App", true},
        std::pair{fs::path("app"), true}}) {
    SCOPED_TRACE(root.string());
    auto refused = trial_base_folder(storage::build_data_paths(root, program(), false, trial));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "체험 모드 폴더가 아닙니다.");
  }
}

}  // namespace
}  // namespace mireudam::trial
