#include "platform/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/directory_listing.h"
#include "support/command_harness.h"

namespace mireudam::platform {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

// Whole files come back byte for byte, by path and by name in an open folder, at the sizes where
// the first read's room, the room made for the size, and the read that finds the end meet.
TEST(FileAccessTest, ReadsWholeFilesOfEverySizeByPathAndInAFolder) {
  testing::TempDir dir;
  for (const std::size_t size : {0u, 1u, 4096u, 65535u, 65536u, 65537u, 131072u, 200001u}) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern(size);
    write_bytes(dir.path() / "f.json", bytes);
    auto by_path = read_file(dir.path() / "f.json");
    ASSERT_TRUE(by_path);
    EXPECT_EQ(*by_path, bytes);
    auto listed = open_and_list_folder(dir.path());
    ASSERT_TRUE(listed);
    auto by_name = read_file_in(listed->handle, "f.json");
    ASSERT_TRUE(by_name);
    EXPECT_EQ(*by_name, bytes);
  }
}

// A folder's seek gives a size of its own (on some file systems two gigabytes): reading one is
// an error, as it always was, and never an attempt to make room for that size.
TEST(FileAccessTest, AFolderOrAMissingFileIsAnErrorNotAText) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "sub");
  EXPECT_FALSE(read_file(dir.path() / "sub"));
  EXPECT_FALSE(read_file(dir.path() / "missing.json"));
}

// What cannot seek is read as it comes: a file of the process folder reports no size.
TEST(FileAccessTest, ReadsWhatReportsNoSize) {
  auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("VmRSS:"), std::string::npos);
  EXPECT_EQ(status->back(), '\n');
}

}  // namespace
}  // namespace mireudam::platform
