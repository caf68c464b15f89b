// NEIS forms as a spreadsheet program saves them again (shared strings, styles and row
// attributes of its own) and as SheetJS writes them (stored entries, DOS dates of 1980-00-00,
// inline texts): they read to the same answers, every filled copy keeps the other entries as
// stored, and opens in LibreOffice with only the record cells of the filled rows changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "office/libreoffice.h"
#include "office/neis/neis_fill.h"
#include "office/neis/neis_reader.h"
#include "office/neis_fixtures.h"
#include "office/package/internal/zip_package.h"
#include "office/table/internal/csv_table.h"
#include "office/xlsx/internal/cell_ref.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/internal/worksheet.h"
#include "office/xlsx_fixtures.h"

namespace mireudam::office {
namespace {

namespace fs = std::filesystem;

// The non-fatal check is needed because ASSERT cannot be used in a function that returns a value;
// a file that fails to parse gives no rows, which the caller's row count check then reports.
std::vector<std::vector<std::string>> csv_rows(const fs::path& path) {
  auto table = read_csv(testing::read_file_bytes(path));
  EXPECT_TRUE(table.has_value());
  return table ? table->rows : std::vector<std::vector<std::string>>{};
}

// Compares what identifies a form and its students, and leaves the record text out, so it also
// serves to compare a filled copy with the unfilled form. The size check must be fatal because the
// loop indexes both lists.
void expect_same_reading(const NeisSheet& theirs, const NeisSheet& ours) {
  EXPECT_EQ(theirs.kind, ours.kind);
  EXPECT_EQ(theirs.sheet, ours.sheet);
  EXPECT_EQ(theirs.column, ours.column);
  ASSERT_EQ(theirs.rows.size(), ours.rows.size());
  for (std::size_t i = 0; i < ours.rows.size(); ++i) {
    EXPECT_EQ(theirs.rows[i].row, ours.rows[i].row);
    EXPECT_EQ(theirs.rows[i].name, ours.rows[i].name);
    EXPECT_EQ(theirs.rows[i].status, ours.rows[i].status);
    EXPECT_EQ(theirs.rows[i].club, ours.rows[i].club);
  }
}

// Our forms are read into cell texts, passed to a node script as JSON and written again there;
// each resulting file is then read, filled and read once more. Without node or the xlsx module the
// test is skipped.
TEST(NeisPeersTest, SheetJsTwinsReadAndFill) {
  const fs::path module = fs::path(MIREUDAM_FIXTURES) / "../../ui/node_modules/xlsx";
  if (!fs::exists(module)) GTEST_SKIP() << "ui/node_modules/xlsx is not installed (npm ci in ui/)";
  if (std::system("command -v node >/dev/null") != 0) GTEST_SKIP() << "node is not installed";
  // The process id keeps test runs that overlap out of each other's directory, and removing it
  // first clears what an earlier run with the same id left behind.
  const fs::path work =
      fs::temp_directory_path() / ("mireudam-neis-sheetjs-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  // The cell texts of each form as our fixtures make it, written again by SheetJS.
  nlohmann::json forms = nlohmann::json::array();
  for (int number = 1; number <= 5; ++number) {
    auto workbook = read_xlsx(testing::neis_workbook(number, 4));
    ASSERT_TRUE(workbook.has_value());
    auto sheet = sheet_at(*workbook, 0);
    ASSERT_TRUE(sheet.has_value());
    nlohmann::json merges = nlohmann::json::array();
    // Merged ranges are turned back into references such as H1:I1, since only the behaviour form
    // has them and the script receives them as text.
    for (const MergedRange& range : merged_ranges(*sheet)) {
      merges.push_back(column_letters(range.first_col) + std::to_string(range.first_row) + ":" +
                       column_letters(range.last_col) + std::to_string(range.last_row));
    }
    // A braced list of pairs that start with strings becomes a JSON object here, so each form is
    // one object with four keys.
    forms.push_back({{"file", "form" + std::to_string(number) + ".xlsx"},
                     {"sheet", workbook->sheets[0].name},
                     {"rows", testing::cell_grid(*sheet)},
                     {"merges", merges}});
  }
  testing::write_file_bytes(work / "forms.json", forms.dump());
  const std::string command =
      "node '" + (fs::path(MIREUDAM_FIXTURES) / "../office/make_sheetjs_neis.cjs").string() +
      "' '" + module.string() + "' '" + (work / "forms.json").string() + "' '" + work.string() +
      "'";
  // A failing script stops the test here, before files that it may not have written are read.
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int number = 1; number <= 5; ++number) {
    SCOPED_TRACE(number);
    const std::string twin =
        testing::read_file_bytes(work / ("form" + std::to_string(number) + ".xlsx"));
    auto ours = read_neis_workbook(testing::neis_workbook(number, 4));
    auto theirs = read_neis_workbook(twin);
    ASSERT_TRUE(ours.has_value() && theirs.has_value()) << (theirs ? "" : theirs.error());
    expect_same_reading(*theirs, *ours);
    // The numbers are sheet rows, not student indexes: with the header in row 1 and four students
    // in rows 2 to 5, these are the first and the last student.
    auto output = fill_neis_workbook(twin, ours->kind, {{2, "첫째 글"}, {5, "넷째 글"}});
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(output->filled, 2u);
    testing::expect_raw_copies(twin, output->bytes, "xl/worksheets/sheet1.xml");
    auto filled = read_neis_workbook(output->bytes);
    ASSERT_TRUE(filled.has_value());
    // Reading the filled copy must give the same kind, column and students as the unfilled form,
    // which shows that the fill left the identifying cells alone.
    expect_same_reading(*filled, *ours);
  }
  fs::remove_all(work);
}

// LibreOffice first saves our five forms again; then both our file and its twin are filled, and
// each filled file is converted next to its unfilled source. Comparing two conversions by the same
// program leaves the fill as the only expected difference.
TEST(NeisPeersTest, LibreOfficeTwinsReadAndFill) {
  if (!testing::find_soffice()) GTEST_SKIP() << "soffice is not installed";
  const fs::path work =
      fs::temp_directory_path() / ("mireudam-neis-peers-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "in");
  fs::create_directories(work / "twins");
  fs::create_directories(work / "out");
  std::vector<fs::path> sources;
  for (int number = 1; number <= 5; ++number) {
    sources.push_back(work / "in" / ("form" + std::to_string(number) + ".xlsx"));
    testing::write_file_bytes(sources.back(), testing::neis_workbook(number, 4));
  }
  // The converted files keep their names, so the twins need a directory of their own beside the
  // originals.
  ASSERT_TRUE(testing::libreoffice_convert(sources, "xlsx", work / "twins", work));
  std::vector<fs::path> filled;
  for (int number = 1; number <= 5; ++number) {
    SCOPED_TRACE(number);
    const std::string name = "form" + std::to_string(number) + ".xlsx";
    const std::string original = testing::read_file_bytes(work / "in" / name);
    const std::string twin = testing::read_file_bytes(work / "twins" / name);
    auto ours = read_neis_workbook(original);
    auto theirs = read_neis_workbook(twin);
    ASSERT_TRUE(ours.has_value() && theirs.has_value()) << (theirs ? "" : theirs.error());
    EXPECT_EQ(theirs->kind, ours->kind);
    EXPECT_EQ(theirs->sheet, ours->sheet);
    EXPECT_EQ(theirs->column, ours->column);
    ASSERT_EQ(theirs->rows.size(), ours->rows.size());
    for (std::size_t i = 0; i < ours->rows.size(); ++i) {
      EXPECT_EQ(theirs->rows[i].row, ours->rows[i].row);
      EXPECT_EQ(theirs->rows[i].name, ours->rows[i].name);
      EXPECT_EQ(theirs->rows[i].status, ours->rows[i].status);
    }
    for (const auto& [label, bytes] :
         {std::pair<std::string, std::string>{"ours", original}, {"twin", twin}}) {
      // Rows 2 and 4 are the first and third students. The texts carry markup characters and a
      // line break, so wrong escaping or a lost break would show in the CSV later.
      auto output = fill_neis_workbook(bytes, ours->kind, {{2, "첫째 <글> & 끝"}, {4, "셋째\n줄"}});
      ASSERT_TRUE(output.has_value()) << output.error();
      EXPECT_EQ(output->filled, 2u);
      testing::expect_raw_copies(bytes, output->bytes, "xl/worksheets/sheet1.xml");
      filled.push_back(work / "out" / (label + std::to_string(number) + ".xlsx"));
      testing::write_file_bytes(filled.back(), output->bytes);
      // The unfilled bytes are saved under the same stem plus "-source", which is how the loops
      // below find the partner of a filled file.
      testing::write_file_bytes(work / "out" / (label + std::to_string(number) + "-source.xlsx"),
                                bytes);
    }
  }
  // Only the filled files go to PDF, but the CSV conversion needs the sources too: ten filled
  // files and ten sources.
  std::vector<fs::path> all = filled;
  for (const fs::path& path : filled) {
    all.push_back(path.parent_path() / (path.stem().string() + "-source.xlsx"));
  }
  ASSERT_TRUE(testing::libreoffice_convert(filled, "pdf", work / "out", work));
  ASSERT_TRUE(testing::libreoffice_convert(all, testing::csv_format(), work / "out", work));
  for (const fs::path& path : filled) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_GT(fs::file_size(work / "out" / (path.stem().string() + ".pdf")), 0u);
    const auto after = csv_rows(work / "out" / (path.stem().string() + ".csv"));
    const auto before = csv_rows(work / "out" / (path.stem().string() + "-source.csv"));
    ASSERT_EQ(after.size(), before.size());
    // The header and four students make five rows, so the indexes 1 and 3 used below exist.
    ASSERT_GE(after.size(), 5u);
    // The stem ends in the form number, as in "ours1" or "twin5"; this works because the numbers
    // have a single digit.
    const char form = path.stem().string().back();
    // Columns count from zero here: J is 9 in the subject and club forms, H is 7 in the others.
    const std::size_t column = form == '1' || form == '5' ? 9 : 7;
    for (std::size_t r = 0; r < after.size(); ++r) {
      ASSERT_EQ(after[r].size(), before[r].size()) << r;
      for (std::size_t c = 0; c < after[r].size(); ++c) {
        // CSV rows count from zero, so 1 and 3 are sheet rows 2 and 4. Those two cells are skipped
        // here and checked against the filled texts after the loop.
        if (c == column && (r == 1 || r == 3)) continue;
        EXPECT_EQ(after[r][c], before[r][c]) << r << ":" << c;
      }
    }
    EXPECT_EQ(after[1][column], "첫째 <글> & 끝");
    EXPECT_EQ(after[3][column], "셋째\n줄");
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace mireudam::office
