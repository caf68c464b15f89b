// save_text_file through the real dispatcher: where a CSV text may go and what the file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/fault_injecting_file_system.h"

namespace mireudam::commands {
namespace {

namespace fs = std::filesystem;
using platform::FaultInjectingFileSystem;

dispatch::CommandReply save(testing::CommandHarness& harness, const fs::path& path,
                            const std::string& text) {
  return harness.invoke("main", "save_text_file", {{"path", path.string()}, {"text", text}});
}

TEST(SaveTextFileTest, RefusesWhatIsNoCsvOutsideTheDataRootAndWritesNothing) {
  testing::TempDir outside;
  testing::CommandHarness harness;
  fs::create_directories(harness.root() / "sub");
  // This link lies outside the data root and leads into it. Nothing in the path's spelling shows
  // that, so the last case is refused only if the link is resolved before the comparison.
  fs::create_directory_symlink(harness.root() / "sub", outside.path() / "into-root");
  const std::string not_csv = "CSV 파일(.csv)로만 저장할 수 있습니다.";
  const std::string in_root = "파일은 프로그램 자료 폴더 밖에 저장해 주세요.";
  const fs::path o = outside.path();
  // Two of the names hold "csv" without having it as an extension: "csv" has no dot, and in ".csv"
  // the leading dot belongs to the stem. The bare "x.csv" has no folder part and is answered as a
  // missing folder.
  const std::pair<fs::path, std::string> cases[] = {
      {o / "x.txt", not_csv},
      {o / "csv", not_csv},
      {o / ".csv", not_csv},
      {o / "..", not_csv},
      {"x.csv", "저장할 폴더를 찾을 수 없습니다: x.csv"},
      {o / "없는 폴더" / "x.csv",
       "저장할 폴더를 찾을 수 없습니다: " + (o / "없는 폴더" / "x.csv").string()},
      {harness.root() / "x.csv", in_root},
      {harness.root() / "sub" / "x.csv", in_root},
      {o / "into-root" / "x.csv", in_root},
  };
  for (const auto& [path, sentence] : cases) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(testing::reply_sentence(save(harness, path, "a,b")), sentence);
    // The ".." case names an existing folder, so a plain existence check would fail here; what
    // must be absent is a regular file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)) && fs::is_regular_file(path));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  }
  EXPECT_FALSE(fs::exists(o / "없는 폴더"));
}

TEST(SaveTextFileTest, WritesOneByteOrderMarkAndReplacesTheFileWholeOrNotAtAll) {
  testing::TempDir outside;
  testing::CommandHarness harness;
  const fs::path file = outside.path() / "명단.CSV";
  // The text already starts with the mark, and the file must not get a second one.
  auto saved = save(harness, file, "\xEF\xBB\xBF이름,번호\r\n가,1");
  ASSERT_TRUE(saved.ok()) << saved.json();
  EXPECT_EQ(saved.json(), "null");
  EXPECT_EQ(testing::read_bytes(file), "\xEF\xBB\xBF이름,번호\r\n가,1");
  // Masked with `perms::all`, the mode must be 0600: group and others get no access.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The new text takes the file's name by a rename. With that last step failing, the old bytes
  // must still be in place and no ".tmp" neighbour may stay behind.
  harness.files().inject_failure(FaultInjectingFileSystem::Operation::kRename, EIO,
                                 FaultInjectingFileSystem::kEveryTime);
  const std::string refused = testing::reply_sentence(save(harness, file, "새 내용"));
  EXPECT_TRUE(refused.starts_with("파일을 저장할 수 없습니다: ")) << refused;
  EXPECT_EQ(testing::read_bytes(file), "\xEF\xBB\xBF이름,번호\r\n가,1");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  harness.files().clear();

  // A link at the destination is replaced by the file, never written through.
  testing::write_bytes(outside.path() / "target.txt", "kept");
  fs::create_symlink(outside.path() / "target.txt", outside.path() / "link.csv");
  ASSERT_TRUE(save(harness, outside.path() / "link.csv", "x").ok());
  EXPECT_FALSE(fs::is_symlink(outside.path() / "link.csv"));
  EXPECT_EQ(testing::read_bytes(outside.path() / "target.txt"), "kept");
}

TEST(SaveTextFileTest, AFaultInsideTheTaskAnswersWithItsTextAndKeepsTheFile) {
  testing::TempDir outside;
  testing::CommandHarness harness;
  const fs::path file = outside.path() / "명단.csv";
  ASSERT_TRUE(save(harness, file, "옛 내용").ok());
  // Here the file system throws instead of returning an error code, and the exception still has to
  // end as an ordinary refusal.
  harness.files().inject_exception(FaultInjectingFileSystem::Operation::kCreate, "디스크 고장");
  EXPECT_EQ(testing::reply_sentence(save(harness, file, "새 내용")),
            "작업 중 오류가 났습니다: 디스크 고장");
  // The text was sent without a mark, so the three leading bytes were added by the save.
  EXPECT_EQ(testing::read_bytes(file), "\xEF\xBB\xBF옛 내용");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  harness.files().clear();
  EXPECT_TRUE(save(harness, file, "다시").ok());
}

TEST(SaveTextFileTest, InTrialModeTheRealDataFolderIsRefused) {
  testing::TempDir local;
  testing::ScopedEnv local_env("LOCALAPPDATA", local.path().string());
  // The target folder really exists, so the refusal below cannot be the one for a missing folder.
  fs::create_directories(local.path() / "Mireudam" / "backups");
  testing::HarnessOptions options;
  // The lambda holds `local` by reference; `local` is declared before the harness and so outlives
  // it.
  options.paths = [&](const fs::path& folder) {
    return storage::build_data_paths(local.path() / "Mireudam-Trial" / "app", folder, false, true);
  };
  testing::CommandHarness harness(std::move(options));
  const fs::path into_real = local.path() / "Mireudam" / "backups" / "x.csv";
  EXPECT_EQ(testing::reply_sentence(save(harness, into_real, "a")),
            "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.");
  EXPECT_FALSE(fs::exists(into_real));
  EXPECT_FALSE(fs::exists(into_real.string() + ".tmp"));
  // Saving works beside the real folder, under the same parent: the refusal is tied to the folder,
  // not to the whole of LOCALAPPDATA.
  EXPECT_TRUE(save(harness, local.path() / "x.csv", "a").ok());
}

}  // namespace
}  // namespace mireudam::commands
