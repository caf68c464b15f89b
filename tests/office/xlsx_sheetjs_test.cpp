// Workbooks SheetJS writes (stored entries, invalid DOS dates, with or without shared strings)
// read to exactly the texts of the arrays that made them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "office/libreoffice.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx_fixtures.h"

namespace mireudam::office {
namespace {

namespace fs = std::filesystem;

// Runs a Node script that writes two workbooks with SheetJS, then reads both and holds them to one
// expected grid. A machine without the npm package or without node skips the test instead of
// failing it.
TEST(XlsxSheetJsTest, ReadsWhatSheetJsWrote) {
  const fs::path ui = fs::path(MIREUDAM_FIXTURES) / "../../ui";
  const fs::path module = ui / "node_modules/xlsx";
  if (!fs::exists(module)) GTEST_SKIP() << "ui/node_modules/xlsx is not installed (npm ci in ui/)";
  if (std::system("command -v node >/dev/null") != 0) GTEST_SKIP() << "node is not installed";
  const fs::path out =
      fs::temp_directory_path() / ("mireudam-sheetjs-" + std::to_string(::getpid()));
  fs::create_directories(out);
  // The single quotes keep paths with spaces whole when the shell splits the command.
  const std::string command =
      "node '" + (fs::path(MIREUDAM_FIXTURES) / "../office/make_sheetjs_workbooks.cjs").string() +
      "' '" + module.string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"stored.xlsx", "deflated_sst.xlsx"}) {
    SCOPED_TRACE(name);
    auto workbook = read_xlsx(testing::read_file_bytes(out / name));
    ASSERT_TRUE(workbook.has_value()) << workbook.error();
    ASSERT_EQ(workbook->sheets.size(), 2u);
    EXPECT_EQ(workbook->sheets[0].name, "학생 명단");
    auto sheet = sheet_at(*workbook, 0);
    ASSERT_TRUE(sheet.has_value());
    const auto texts = testing::cell_grid(*sheet);
    // Numbers and booleans are compared as texts: 12.5 as "12.5", true as "TRUE". The empty text
    // in the last row holds the place of the merged cell's second column, so that 7 stays third.
    const std::vector<std::vector<std::string>> expected = {
        {"이름", "점수", "통과"},
        {"가나", "12.5", "TRUE"},
        {"줄\n바꿈 & <x>", "3", "FALSE"},
        {"합친 칸", "", "7"},
    };
    EXPECT_EQ(texts, expected);
    const auto merges = merged_ranges(*sheet);
    ASSERT_EQ(merges.size(), 1u);
    // Merge rows count from one: 4 is the last of the four rows, the one that grid index 3 holds.
    EXPECT_EQ(merges[0].first_row, 4u);
    EXPECT_EQ(merges[0].last_col, 2u);
    EXPECT_EQ(sheet_at(*workbook, 1)->rows.at(0).cells.at(0).text, "x");
  }
  fs::remove_all(out);
}

}  // namespace
}  // namespace mireudam::office
