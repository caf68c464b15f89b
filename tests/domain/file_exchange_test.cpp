/*
 * Checks how the path for an opened copy is built and how picked files reach the upload store. The
 * path cases compare open_copy_path with the expected folder and file name, or with its refusal of
 * an id. The picking cases run pick_files_to_uploads over a real store in a temporary folder, with
 * a picker that either has no desktop or answers fixed paths. A permission callback can refuse the
 * whole pick before anything is stored.
 */
#include "domain/file_exchange.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_files.h"
#include "platform/random.h"
#include "storage/upload_store.h"
#include "support/command_harness.h"

namespace mireudam::domain {
namespace {

namespace fs = std::filesystem;

TEST(OpenCopyPathTest, NamesAreShapedAndGetTheirExtension) {
  const fs::path temp = "/tmp/mireudam-0";
  struct Case {
    std::string name;
    std::string ext;
    std::string file;
  };
  // Each unusable character becomes one "_", and U+0085 does too although it takes two bytes in
  // UTF-8. An extension already present in capitals is not added again. "..." leaves nothing to
  // use and falls back to "파일", while ". ." loses its last dot but keeps the space, so adding
  // ".hwp" gives ". .hwp".
  const Case kCases[] = {
      {"보고서", "hwp", "보고서.hwp"},
      {"보고서.HWP", "hwp", "보고서.HWP"},
      {"가:나?.pdf", "pdf", "가_나_.pdf"},
      {"...", "hwp", "파일.hwp"},
      {". .", "hwp", ". .hwp"},
      {"a\tb|c", "txt", "a_b_c.txt"},
      {"\u0085끝", "txt", "_끝.txt"},
      {"  메모  ", "", "메모"},
      {"표.xlsx", "", "표.xlsx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto path = open_copy_path(temp, "01ABC", c.name, c.ext);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, temp / "MireuDam-open" / "01ABC" / c.file);
  }
}

TEST(OpenCopyPathTest, RefusesIdsThatCouldLeaveTheFolder) {
  // The id becomes a folder name of its own. An empty one would put the file straight into the
  // shared folder, and "../x" would climb out of it. 65 letters are one too many: the 64 below are
  // accepted.
  for (const std::string& id : {std::string("../x"), std::string(65, 'A'), std::string(),
                               std::string("a/b"), std::string("가")}) {
    SCOPED_TRACE(id);
    auto path = open_copy_path("/tmp/t", id, "a", "txt");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "올바르지 않은 자료 id입니다.");
  }
  EXPECT_TRUE(open_copy_path("/tmp/t", std::string(64, 'A'), "a", "txt"));
}

TEST(PickFilesTest, WithoutADesktopThereIsNoDialog) {
  mireudam::testing::TempDir root;
  platform::SystemRandom random;
  storage::UploadStore uploads(root.path(), platform::local_file_system(), util::system_clock(),
                               random);
  auto picked = pick_files_to_uploads(platform::no_file_picker(), uploads);
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error(), "데스크톱 창에서만 할 수 있어요.");
}

// A dialog that answers the given paths.
class ChosenPaths : public platform::FilePicker {
 public:
  explicit ChosenPaths(std::vector<std::optional<std::filesystem::path>> paths)
      : paths_(std::move(paths)) {}
  Result<std::optional<std::vector<std::optional<std::filesystem::path>>>> pick_files(
      const platform::FilePickRequest&) override {
    // Answers with a copy, so one picker can serve both picks of a test.
    return std::optional(paths_);
  }

 private:
  std::vector<std::optional<std::filesystem::path>> paths_;
};

TEST(PickFilesTest, OneRefusedPathRefusesThePickBeforeAnyUpload) {
  mireudam::testing::TempDir root;
  platform::SystemRandom random;
  storage::UploadStore uploads(root.path(), platform::local_file_system(), util::system_clock(),
                               random);
  for (const char* name : {"a.txt", "b.txt"}) {
    std::ofstream(root.path() / name) << "text";
  }
  // The entry without a path is skipped, so the allowed pick below takes 2 of 3. a.txt stands
  // before the refused b.txt: checking and uploading file by file would already have stored it.
  ChosenPaths picker({root.path() / "a.txt", std::nullopt, root.path() / "b.txt"});
  const PickAllowed refuse_b = [&](const std::filesystem::path& path) -> Result<void> {
    if (path.filename() == "b.txt") return fail(std::string("체험 모드에서는 안 돼요."));
    return {};
  };
  auto refused = pick_files_to_uploads(picker, uploads, refuse_b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "체험 모드에서는 안 돼요.");
  const fs::path folder = root.path() / "uploads";
  // The folder may not have been made yet, and is_empty throws on a missing path, so existence is
  // asked first.
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));

  auto taken = pick_files_to_uploads(picker, uploads, [](const std::filesystem::path&) {
    return Result<void>{};
  });
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 2u);
}

}  // namespace
}  // namespace mireudam::domain
