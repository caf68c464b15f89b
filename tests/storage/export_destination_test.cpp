// The one refusal of a save into the data folder, on a real tree with a real symbolic link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "storage/data_export.h"
#include "support/command_harness.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;

// The same refusal has two wordings, this one for a single file and the next for an export of the
// whole data folder.
constexpr const char* kInside = "파일은 프로그램 자료 폴더 밖에 저장해 주세요.";
constexpr const char* kExportInside = "내보낼 파일은 프로그램 자료 폴더 밖에 저장해 주세요.";

TEST(ExportDestinationTest, RefusesTheDataFolderHoweverItIsWritten) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "local" / "Mireudam";
  fs::create_directories(root / "data");
  fs::create_directories(dir.path() / "desk");
  // A real link is needed, because nothing in the spelling of desk/shortcut/data shows that it
  // leads into the root.
  fs::create_directory_symlink(root, dir.path() / "desk" / "shortcut");
  struct Case {
    const char* name;
    fs::path destination;
    bool refused;
  };
  // The last part need not exist, as with "x", and letter case is ignored even where the file
  // system tells MIREUDAM apart. root/../../desk ends at the allowed desk folder, yet is refused
  // because its spelling passes through the root. Mireudam2 is allowed, since whole names are
  // compared.
  const Case cases[] = {
      {"the root itself", root, true},
      {"a folder inside", root / "data", true},
      {"with a trailing separator", root / "data" / "", true},
      {"through ..", dir.path() / "desk" / ".." / "local" / "Mireudam" / "x", true},
      {"other letter case", dir.path() / "local" / "MIREUDAM" / "data", true},
      {"through a link", dir.path() / "desk" / "shortcut" / "data", true},
      {"written through it", root / ".." / ".." / "desk", true},
      {"a sibling with the same start", dir.path() / "local" / "Mireudam2", false},
      {"the folder above", dir.path() / "local", false},
      {"elsewhere", dir.path() / "desk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = check_export_destination(root, c.destination);
    const auto archive = check_export_destination(root, c.destination, ExportKind::kDataFolder);
    // Both kinds must agree on every row; only the message may differ.
    ASSERT_EQ(!file, c.refused);
    ASSERT_EQ(!archive, c.refused);
    if (c.refused) {
      EXPECT_EQ(file.error(), kInside);
      EXPECT_EQ(archive.error(), kExportInside);
    }
  }
}

}  // namespace
}  // namespace mireudam::storage
