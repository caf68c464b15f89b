/*
 * Tests the two clipboards that need no desktop: one kept in a file and one that refuses every
 * call. The file tests write through FileClipboard and then look at the file itself for its
 * content, its mode and where it was written.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace mireudam::platform {
namespace {

namespace fs = std::filesystem;

class FileClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("mrd-clipboard-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileClipboardTest, WriteReplacesTheFilePrivatelyAndReadsBack) {
  FileClipboard clipboard(dir_ / "clip.txt");
  auto missing = clipboard.read_text();
  ASSERT_TRUE(missing.has_value());
  // A missing file is no error: the read succeeds and holds no text.
  EXPECT_FALSE(missing->has_value());

  // The longer text goes first, so a write that did not cut the old content would leave its tail
  // behind.
  ASSERT_TRUE(clipboard.write_text("첫 번째 글이 훨씬 더 깁니다\n").has_value());
  ASSERT_TRUE(clipboard.write_text("학생A 답변").has_value());
  auto text = clipboard.read_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->value_or("?"), "학생A 답변");

  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "clip.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileClipboardTest, DoesNotWriteThroughALink) {
  // The target does not exist, so a write that followed the link would create it and show up
  // below.
  fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "clip.txt");
  FileClipboard clipboard(dir_ / "clip.txt");
  EXPECT_FALSE(clipboard.write_text("x").has_value());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.txt"));
}

TEST(UnavailableClipboard, FailsAtOnceWithTheUnsupportedText) {
  UnavailableClipboard clipboard;
  const auto start = std::chrono::steady_clock::now();
  auto written = clipboard.write_text("x");
  auto read = clipboard.read_text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_FALSE(written.has_value());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(written.error(), kClipboardUnsupported);
  EXPECT_EQ(read.error(), kClipboardUnsupported);
}

}  // namespace
}  // namespace mireudam::platform
