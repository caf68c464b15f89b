/*
 * Tests how the program picks its standard folders and keeps the private ones private. Environment
 * variables are set through ScopedEnv for the length of a scope, and the folder tests work inside
 * a TempDir, so the real folders of the user are not touched.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/env_guard.h"
#include "platform/private_folder.h"
#include "support/command_harness.h"

namespace mireudam::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

TEST(KnownFoldersTest, LocalAppDataFallsBackThroughXdgToHome) {
  struct Case {
    const char* name;
    std::optional<std::string> local, xdg, home;
    std::optional<fs::path> expected;
  };
  const Case kCases[] = {
      {"LOCALAPPDATA first", "/l", "/x", "/h", fs::path("/l")},
      {"empty counts as unset", "", "/x", "/h", fs::path("/x")},
      {"XDG data home", std::nullopt, "/x", "/h", fs::path("/x")},
      {"relative XDG ignored", std::nullopt, "rel", "/h", fs::path("/h/.local/share")},
      {"home", std::nullopt, std::nullopt, "/h", fs::path("/h/.local/share")},
      {"nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // All three are set in every round, or cleared where the case has no value, so nothing from
    // the tester's own environment decides the result.
    ScopedEnv local("LOCALAPPDATA", c.local);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(local_app_data_folder(), c.expected);
  }
}

TEST(KnownFoldersTest, ProgramDataDefaultsToVarTmp) {
  {
    ScopedEnv set("ProgramData", "/srv/pd");
    EXPECT_EQ(program_data_folder(), fs::path("/srv/pd"));
  }
  ScopedEnv unset("ProgramData", std::nullopt);
  EXPECT_EQ(program_data_folder(), fs::path("/var/tmp"));
}

TEST(KnownFoldersTest, TempFolderIsPrivate) {
  testing::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().string());
  // The user id in the name gives each user a folder of their own under a shared temporary folder.
  const fs::path expected = dir.path() / ("mireudam-" + std::to_string(::geteuid()));
  auto made = system_temp_folder();
  ASSERT_TRUE(made) << made.error().describe();
  EXPECT_EQ(*made, expected);
  EXPECT_TRUE(verify_private_folder(expected));

  // Opens the folder to group and others, so the check after the next call passes only if that
  // call repaired the mode.
  fs::permissions(expected, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
  ASSERT_TRUE(system_temp_folder());  // ours, only too open: closed again
  EXPECT_TRUE(verify_private_folder(expected));

  fs::remove(expected);
  fs::create_directory_symlink(dir.path(), expected);
  EXPECT_FALSE(system_temp_folder());  // a planted link is never used
  fs::remove(expected);
  // The mode is already right here, so only the owner can be the reason for the refusal. Giving
  // the folder away needs the right to change owners, usually root.
  ASSERT_EQ(::mkdir(expected.c_str(), 0700), 0);
  ASSERT_EQ(::chown(expected.c_str(), 12345, 12345), 0);
  EXPECT_FALSE(system_temp_folder());  // someone else's folder
}

TEST(KnownFoldersTest, PrivateFolderRefusesAnExistingOne) {
  testing::TempDir dir;
  EXPECT_TRUE(create_private_folder(dir.path() / "a"));
  // Even a folder the same user made a moment ago is refused, so success means that this call
  // created it.
  EXPECT_EQ(create_private_folder(dir.path() / "a").error().code, EEXIST);
}

TEST(KnownFoldersTest, ExecutablePathIsThisBinary) {
  auto path = executable_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "mireudam_platform_tests");
}

}  // namespace
}  // namespace mireudam::platform
