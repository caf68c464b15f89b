/*
 * Exercises the file-system steps of an install on real folders: pointing a link at a version
 * folder, swapping a staged folder in, sweeping leftovers and putting a folder on the user's PATH.
 * ensure_junction takes the link, its target and the root that marks links as the program's own;
 * what does not lead into that root has to survive untouched. The PATH tests split the work in
 * two: merge_user_path is checked as a pure string function, and add_to_user_path through the
 * .profile of a temporary home.
 */
#include "aisetup/internal/folder_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/command_harness.h"
#include "support/folder_snapshot.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// symlink_status looks at the link itself. Plain status would follow it and report the folder
// behind it, so a link would never be recognised.
bool is_link(const fs::path& path) { return fs::is_symlink(fs::symlink_status(path)); }

class FolderLinksTest : public ::testing::Test {
 protected:
  FolderLinksTest() {
    fs::create_directories(root() / "v1");
    fs::create_directories(root() / "v2");
    // R2 begins with the same characters as the root R. A test of ownership by plain text prefix
    // would take R2/x for a place inside R; comparing whole path parts does not.
    fs::create_directories(temp_.path() / "R2" / "x");
    fs::create_directories(temp_.path() / "outside");
  }
  fs::path root() const { return temp_.path() / "R"; }
  fs::path link() const { return temp_.path() / "L"; }

  testing::TempDir temp_;
};

TEST_F(FolderLinksTest, MissingOrEmptyPlacesBecomeLinks) {
  ASSERT_TRUE(ensure_junction(link(), root() / "v1", root()));
  EXPECT_TRUE(is_link(link()));
  EXPECT_EQ(fs::read_symlink(link()), root() / "v1");

  const fs::path empty = temp_.path() / "empty";
  fs::create_directory(empty);
  // An empty folder holds nothing to lose, so it may be replaced by a link; the next test shows
  // that one with a file in it may not.
  ASSERT_TRUE(ensure_junction(empty, root() / "v1", root()));
  EXPECT_TRUE(is_link(empty));

  // Missing parent folders are not created. The call fails, and the error starts with the link's
  // path.
  const auto no_parent = ensure_junction(temp_.path() / "gone" / "L", root() / "v1", root());
  ASSERT_FALSE(no_parent);
  EXPECT_TRUE(no_parent.error().starts_with((temp_.path() / "gone" / "L").string() + ": "));
}

TEST_F(FolderLinksTest, WhatTheProgramDidNotMakeIsRefusedAndKept) {
  const fs::path full = temp_.path() / "full";
  fs::create_directory(full);
  std::ofstream(full / "note.txt") << "교사 메모";
  const fs::path file = temp_.path() / "file";
  std::ofstream(file) << "파일";
  // A link to the root itself is foreign as well: only links to something below the root count as
  // the program's own.
  fs::create_directory_symlink(root(), temp_.path() / "to_root");
  fs::create_directory_symlink(temp_.path() / "R2" / "x", temp_.path() / "to_sibling");
  fs::create_directory_symlink(temp_.path() / "outside", temp_.path() / "to_outside");

  const struct {
    const char* name;
    const char* reason;
  } kCases[] = {
      {"full", "폴더나 파일이 이미 있어 바꾸지 않습니다"},
      {"file", "폴더나 파일이 이미 있어 바꾸지 않습니다"},
      {"to_root", "다른 프로그램이 만든 연결이라 바꾸지 않습니다"},
      {"to_sibling", "다른 프로그램이 만든 연결이라 바꾸지 않습니다"},
      {"to_outside", "다른 프로그램이 만든 연결이라 바꾸지 않습니다"},
  };
  const auto before = testing::snapshot_tree(temp_.path());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path at = temp_.path() / c.name;
    const auto done = ensure_junction(at, root() / "v1", root());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), at.string() + ": " + c.reason);
  }
  // Compares the whole tree, so a refusal that moved something aside or left a temporary link
  // behind would fail even if each of the five entries looked right.
  EXPECT_EQ(testing::snapshot_tree(temp_.path()), before);
}

TEST_F(FolderLinksTest, ALinkIntoTheRootIsRepointedWithoutEverVanishing) {
  fs::create_directory_symlink(root() / "v1", link());
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::thread watcher([&] {
    while (!done) {
      struct stat seen{};
      // Counts every moment at which L is absent or is not a link. Removing the old link and then
      // creating the new one would leave such a gap, so the switch has to replace the link in one
      // step.
      if (::lstat(link().c_str(), &seen) != 0 || !S_ISLNK(seen.st_mode)) ++missing;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // The link starts at v1 and the first round asks for v2, so each call really changes it. Round
    // 199 is odd, which leaves it at v1.
    ASSERT_TRUE(ensure_junction(link(), root() / (i % 2 == 0 ? "v2" : "v1"), root()));
  }
  done = true;
  watcher.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(fs::read_symlink(link()), root() / "v1");
}

TEST_F(FolderLinksTest, ALinkAlreadyAtTheTargetIsNotWritten) {
  // The stored text ends in a slash while the requested target does not. Both name the same
  // folder, so the link must be left alone, slash included.
  fs::create_directory_symlink(root().string() + "/v1/", link());
  struct stat before{};
  ASSERT_EQ(::lstat(link().c_str(), &before), 0);
  ASSERT_TRUE(ensure_junction(link(), root() / "v1", root()));
  struct stat after{};
  ASSERT_EQ(::lstat(link().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a re-point would be a new link
  EXPECT_EQ(fs::read_symlink(link()).string(), root().string() + "/v1/");
  // Names differing only in case are different places on Linux.
  fs::create_directories(root() / "V1");
  ASSERT_TRUE(ensure_junction(link(), root() / "V1", root()));
  EXPECT_EQ(fs::read_symlink(link()), root() / "V1");
}

TEST_F(FolderLinksTest, ReplaceFolderKeepsTheOldUntilTheNewIsIn) {
  const fs::path staged = temp_.path() / "staged";
  const fs::path destination = temp_.path() / "dest";
  fs::create_directory(staged);
  std::ofstream(staged / "new") << "새";
  ASSERT_TRUE(replace_folder(staged, destination));
  EXPECT_EQ(read_text(destination / "new"), "새");
  EXPECT_FALSE(fs::exists(staged));

  fs::create_directory(staged);
  std::ofstream(staged / "newer") << "더 새";
  ASSERT_TRUE(replace_folder(staged, destination));
  EXPECT_EQ(read_text(destination / "newer"), "더 새");
  // The old folder is replaced as a whole; merging the two would have left this file behind.
  EXPECT_FALSE(fs::exists(destination / "new"));
  for (const auto& entry : fs::directory_iterator(temp_.path())) {
    // The earlier folder is moved aside under an .old. name during the swap, and that copy has to
    // be gone once the swap has succeeded.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".old.")) << entry.path();
  }

  const auto missing = replace_folder(temp_.path() / "nothing", destination);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with(destination.string() + ": "));
  // With nothing to move in, the existing folder must still be at its place with its content,
  // whatever had been moved aside.
  EXPECT_EQ(read_text(destination / "newer"), "더 새");
}

TEST_F(FolderLinksTest, SweepRemovesOnlyLeftOversAndLinksAsLinks) {
  const fs::path releases = temp_.path() / "releases";
  fs::create_directories(releases / ".staging.1.2-x.99" / "bin");
  fs::create_directories(releases / ".old.1.0-x.98");
  fs::create_directories(releases / "1.2-x" / "bin");
  std::ofstream(releases / "1.2-x" / "bin" / "codex") << "program";
  std::ofstream(temp_.path() / "outside" / "keep") << "밖";
  // The name matches a leftover but the entry is a link. The sweep has to remove the link and not
  // descend into it, or the file in outside would be deleted.
  fs::create_directory_symlink(temp_.path() / "outside", releases / ".old.x");
  sweep_install_leftovers(releases);
  EXPECT_FALSE(fs::exists(fs::symlink_status(releases / ".staging.1.2-x.99")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(releases / ".old.1.0-x.98")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(releases / ".old.x")));
  EXPECT_EQ(read_text(releases / "1.2-x" / "bin" / "codex"), "program");
  EXPECT_EQ(read_text(temp_.path() / "outside" / "keep"), "밖");
  // A folder that does not exist is no error: the call simply has to return.
  sweep_install_leftovers(temp_.path() / "no such folder");
}

TEST(MergeUserPath, TheFolderGoesInFrontUnlessItIsThere) {
  const struct {
    const char* current;
    // No value means the folder is already listed and nothing needs writing. Entries are compared
    // after dropping blanks, quotes and trailing slashes, so the quoted "/a/bin/" equals /a/bin,
    // while /A/bin differs by case. When the folder is added, the old text is kept as it was,
    // including a trailing colon.
    std::optional<std::string> merged;
  } kCases[] = {
      {"/usr/bin:/bin", "/a/bin:/usr/bin:/bin"},
      {"", "/a/bin"},
      {"   ", "/a/bin"},
      {"/usr/bin:", "/a/bin:/usr/bin:"},
      {"/usr/bin: \"/a/bin/\" ", std::nullopt},
      {"/a/bin//:/usr/bin", std::nullopt},
      {"/A/bin", "/a/bin:/A/bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(merge_user_path(c.current, "/a/bin"), c.merged);
  }
}

class UserPathTest : public ::testing::Test {
 protected:
  UserPathTest() { fs::create_directories(home()); }
  fs::path home() const { return temp_.path() / "home"; }
  fs::path profile() const { return home() / ".profile"; }
  Result<void, std::string> add(const fs::path& folder, const std::string& path = "/usr/bin") {
    const FixedEnvironment environment{ChildEnv{{"HOME", home().string()}, {"PATH", path}}};
    return add_to_user_path(environment, folder);
  }

  testing::TempDir temp_;
};

TEST_F(UserPathTest, TheProfileGetsTwoLinesOnce) {
  // The apostrophe and the $ test the quoting. Single quotes keep $HOME literal in the folder
  // name, while "$PATH" stays in double quotes so that the shell expands it when it reads the
  // profile.
  const fs::path folder = "/home/t/it's $HOME/bin";
  ASSERT_TRUE(add(folder));
  const std::string expected = "# 미르담: Codex\nexport PATH='/home/t/it'\\''s $HOME/bin':\"$PATH\"\n";
  EXPECT_EQ(read_text(profile()), expected);
  EXPECT_EQ(fs::status(profile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The PATH passed in still lacks the folder, so the repeat has to be recognised from the
  // profile's own content.
  ASSERT_TRUE(add(folder));
  EXPECT_EQ(read_text(profile()), expected);
}

TEST_F(UserPathTest, AProfileLinkIsAppendedThroughAndAPathEntryWritesNothing) {
  const fs::path real = temp_.path() / "dotfiles-profile";
  std::ofstream(real) << "umask 022";  // no line feed at the end
  fs::create_symlink(real, profile());
  ASSERT_TRUE(add("/opt/codex/bin"));
  EXPECT_TRUE(is_link(profile()));
  // A line feed is added first; without it the new comment would be glued onto the umask line. The
  // text arrives in the real file, and the link stays a link.
  EXPECT_EQ(read_text(real),
            "umask 022\n# 미르담: Codex\nexport PATH='/opt/codex/bin':\"$PATH\"\n");

  const std::string before = read_text(real);
  ASSERT_TRUE(add("/on/path/bin", "/usr/bin:/on/path/bin/"));
  EXPECT_EQ(read_text(real), before);
}

TEST_F(UserPathTest, AProfileThatCannotBeWrittenIsAnError) {
  // A folder in place of the profile makes writing fail even for a user who may write anywhere.
  fs::create_directory(profile());
  const auto done = add("/opt/codex/bin");
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with(profile().string() + ": "));
}

}  // namespace
}  // namespace mireudam::ai::setup
