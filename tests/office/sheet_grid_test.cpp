/*
 * Exercises row sorting and cell writing on worksheets and CSV tables, and the rules for which
 * file types can be edited. A grid wraps a table it does not own: edits made through it are
 * checked in the worksheet or CSV rows underneath. Sorting takes a function from row number to
 * key, and the helpers here build one from a fixed map, so the keys do not change while rows move.
 * The last test passes a sorted sheet through the workbook writer and LibreOffice.
 */
#include "office/table/internal/sheet_grid.h"

#include <gtest/gtest.h>

#include <map>

#include "office/docx/docx_build.h"
#include "office/hwpx/hwpx_build.h"
#include "office/libreoffice.h"
#include "office/table/edit_kind.h"
#include "office/xlsx/internal/sheet_rewrite.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/xlsx_writers.h"
#include "office/xlsx_fixtures.h"

namespace mireudam::office {
namespace {

// Parses rows given as XML with no shared strings, so cells in these tests carry their text
// inline. The markup in "after" follows the rows, which is where merged ranges go. A parse failure
// is recorded and gives an empty worksheet.
Worksheet sheet_of(const std::string& rows, const std::string& after = "") {
  auto sheet =
      parse_worksheet("xl/worksheets/sheet1.xml", testing::sheet_xml(rows, after), SharedStrings());
  EXPECT_TRUE(sheet.has_value());
  return sheet ? std::move(*sheet) : Worksheet{};
}

// The map is captured by value, so the returned function outlives the argument and keeps the keys
// as they were. A row missing from the map has a blank key.
SortKey keys(std::map<std::uint32_t, std::string> by_row) {
  return [by_row](std::uint32_t row) {
    const auto found = by_row.find(row);
    return found == by_row.end() ? std::string() : found->second;
  };
}

// Numbers the texts from row 1 and returns the old row numbers in their new order: {3, 1, 2} means
// that row 3 now comes first.
std::vector<std::uint32_t> order_of(const std::vector<std::string>& texts, bool descending) {
  std::map<std::uint32_t, std::string> by_row;
  for (std::size_t i = 0; i < texts.size(); ++i)
    by_row[static_cast<std::uint32_t>(i + 1)] = texts[i];
  return sorted_row_numbers(1, static_cast<std::uint32_t>(texts.size()), keys(by_row), descending);
}

TEST(SheetGridTest, RowOrder) {
  using Order = std::vector<std::uint32_t>;
  // These compare as numbers, 2.5 before 9 before 10; as text "10" would come first.
  EXPECT_EQ(order_of({"9", "10", "2.5"}, false), (Order{3, 1, 2}));
  EXPECT_EQ(order_of({"9a", "10"}, false), (Order{2, 1}));
  EXPECT_EQ(order_of({" 7 ", "9"}, false), (Order{1, 2}));
  EXPECT_EQ(order_of({"x", " 7 "}, false), (Order{2, 1}));  // " 7 " by its bytes against "x"
  // The comma keeps "1,000" from being read as a number, so the pair is compared as text and "1"
  // comes before "2".
  EXPECT_EQ(order_of({"1,000", "2"}, false), (Order{1, 2}));
  EXPECT_EQ(order_of({"inf", "-Infinity", "3"}, false), (Order{2, 3, 1}));
  // Blank keys go last, and a key of spaces counts as blank.
  EXPECT_EQ(order_of({"", "b", "  ", "a"}, false), (Order{4, 2, 1, 3}));
  // Two blank keys of different texts still compare, reversed when descending.
  EXPECT_EQ(order_of({"", "b", "  ", "a"}, true), (Order{2, 4, 3, 1}));
  EXPECT_EQ(order_of({"1", "x", "1", "x"}, false), (Order{1, 3, 2, 4}));
  // Equal keys keep their old order in a descending sort too: a plain reversal of the ascending
  // result would give 4, 2, 3, 1.
  EXPECT_EQ(order_of({"1", "x", "1", "x"}, true), (Order{2, 4, 1, 3}));
  // As text "nan" would come after the digits; that it stays in front shows it is not compared as
  // text.
  EXPECT_EQ(order_of({"nan", "1", "2"}, false), (Order{1, 2, 3}));
}

TEST(SheetGridTest, WorksheetSortMovesRowsAndReferences) {
  // The rows cover gaps at 3 and 6, an empty row with a height, a prefixed cell and a cell without
  // a reference. The formula in row 9 lies outside the sorted range and does not block the sort.
  Worksheet sheet = sheet_of(
      "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>머리</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>다</v></c></row>"
      "<row r=\"4\" ht=\"30\"/>"
      "<row r=\"5\"><c r=\"A5\" t=\"str\"><v>가</v></c><c r=\"b5\" "
      "t=\"str\"><v>소문자</v></c></row>"
      "<row r=\"7\"><x:c r=\"C7\" s=\"2\" t=\"str\"><v>나</v></x:c><c t=\"str\"><v>r "
      "없음</v></c></row>"
      "<row r=\"9\"><c r=\"A9\"><f>SUM(1)</f><v>1</v></c></row>");
  WorksheetGrid grid(sheet);
  EXPECT_EQ(grid.last_row(), 9u);
  // The cell without a reference follows C7, so it counts as column D.
  EXPECT_EQ(grid.last_col(), 4u);
  const SortKey key = [&](std::uint32_t row) {
    return grid.cell_text(row, 1) + grid.cell_text(row, 3);
  };
  // The keys are read before the sort because the key function looks at the live grid, whose rows
  // are about to move.
  std::map<std::uint32_t, std::string> before;
  for (std::uint32_t r = 2; r <= 7; ++r) before[r] = key(r);
  ASSERT_TRUE(grid.sort_rows(2, 7, keys(before), false).has_value());
  std::vector<std::uint32_t> numbers;
  for (const SheetRow& row : sheet.rows) numbers.push_back(row.number);
  // The old rows 5, 7 and 2 have text and become 2, 3 and 4. The blank rows 3, 4 and 6 follow as
  // 5, 6 and 7; of these only the old row 4 exists in the file, so only number 6 appears.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 9}));
  EXPECT_EQ(sheet.rows[1].cells[0].text, "가");
  EXPECT_EQ(sheet.rows[1].cells[1].xml, "<c r=\"b5\" t=\"str\"><v>소문자</v></c>");
  // The reference follows the row from C7 to C3, while the prefix and the style stay as written.
  EXPECT_EQ(sheet.rows[2].cells[0].xml, "<x:c r=\"C3\" s=\"2\" t=\"str\"><v>나</v></x:c>");
  EXPECT_EQ(sheet.rows[2].cells[1].xml, "<c t=\"str\"><v>r 없음</v></c>");
  EXPECT_EQ(sheet.rows[3].cells[0].xml, "<c r=\"A4\" t=\"str\"><v>다</v></c>");
  EXPECT_EQ(sheet.rows[4].attrs,
            " r=\"4\" ht=\"30\"");  // the empty tall row keeps its place in the order
  EXPECT_TRUE(sheet.rows[4].changed);
  // The stored attributes still say row 4; the new number is put in when the XML is written, for
  // which the row must be marked as changed.
  EXPECT_NE(worksheet_xml(sheet).find("<row r=\"6\" ht=\"30\"/>"), std::string::npos);
}

TEST(SheetGridTest, WorksheetSortRefusals) {
  Worksheet formulas = sheet_of(
      "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f>A2</f><v>1</v></c></row>");
  const std::string xml = worksheet_xml(formulas);
  WorksheetGrid grid(formulas);
  EXPECT_EQ(grid.sort_rows(2, 3, keys({}), false).error(), "수식이 있는 표는 정렬하지 않아요.");
  // The same sheet can be sorted over rows 1 to 2, because the formula is in row 3.
  EXPECT_TRUE(grid.sort_rows(1, 2, keys({}), false).has_value());
  // The merged range is far to the right of the data but covers rows 3 and 4. Sorting moves whole
  // rows, so touching row 3 is enough for a refusal.
  Worksheet merged = sheet_of("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>",
                              "<mergeCells><mergeCell ref=\"Z3:AA4\"/></mergeCells>");
  const std::string merged_xml = worksheet_xml(merged);
  WorksheetGrid merged_grid(merged);
  EXPECT_EQ(merged_grid.sort_rows(2, 3, keys({}), false).error(),
            "합친 칸이 있는 표는 정렬하지 않아요.");
  // A refused sort must leave the worksheet as it was, so the written XML is compared with the
  // copy taken before.
  EXPECT_EQ(worksheet_xml(merged), merged_xml);
  EXPECT_TRUE(merged_grid.sort_rows(5, 9, keys({}), false).has_value());
}

// New cells borrow a style from their surroundings, and missing rows are created in order. The
// order of the calls matters little to the checks, which look at the finished rows.
TEST(SheetGridTest, WorksheetCells) {
  Worksheet sheet = sheet_of(
      "<row r=\"1\"><c r=\"A1\" s=\"3\"><v>1</v></c><c r=\"B1\" s=\"4\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"C3\" s=\"5\"><v>3</v></c></row>");
  WorksheetGrid grid(sheet);
  grid.set_cell(4, 2, "<a&b>", false);  // below B1: its style
  grid.set_cell(3, 4, "x", false);      // right of C3: its left neighbour's
  grid.set_cell(3, 3, "", false);       // its own style, self-closing
  grid.set_cell(2, 1, "1<2", true);
  grid.set_cell(5, 1, "3.5", true);
  // Rows 1 and 3 existed; writing to rows 2, 4 and 5 adds the other three.
  EXPECT_EQ(sheet.rows.size(), 5u);
  EXPECT_EQ(sheet.rows[1].number, 2u);
  EXPECT_TRUE(sheet.rows[1].changed);
  EXPECT_EQ(sheet.rows[1].attrs, " r=\"2\"");
  // The last argument marks a number, which is written as a bare value without a type. The text is
  // still escaped, even when it is no number.
  EXPECT_EQ(sheet.rows[1].cells[0].xml, "<c r=\"A2\" s=\"3\"><v>1&lt;2</v></c>");
  // Writing an empty text removes the value but keeps the cell, so its style is not lost.
  EXPECT_EQ(sheet.rows[2].cells[0].xml, "<c r=\"C3\" s=\"5\"/>");
  EXPECT_EQ(sheet.rows[2].cells[1].xml,
            "<c r=\"D3\" s=\"5\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c>");
  // B2 and B3 do not exist, so the search for a style goes up past the gap to B1 and finds 4.
  EXPECT_EQ(sheet.rows[3].cells[0].xml,
            "<c r=\"B4\" s=\"4\" t=\"inlineStr\"><is><t "
            "xml:space=\"preserve\">&lt;a&amp;b&gt;</t></is></c>");
  EXPECT_EQ(sheet.rows[4].cells[0].xml, "<c r=\"A5\" s=\"3\"><v>3.5</v></c>");
  EXPECT_EQ(grid.cell_text(4, 2), "<a&b>");
  EXPECT_EQ(grid.cell_text(9, 9), "");
  EXPECT_FALSE(grid.cell_flag(1, 1));
  // Neither the row nor the cell has a reference, so they count as row 1 and column 1. The flag is
  // set for a formula cell and unset for the plain value above.
  Worksheet formula = sheet_of("<row><c><f>1</f></c></row>");
  EXPECT_TRUE(WorksheetGrid(formula).cell_flag(1, 1));
}

TEST(SheetGridTest, CsvTables) {
  CsvTable table;
  CsvGrid grid(table);
  EXPECT_EQ(grid.last_row(), 0u);
  // Writing far outside an empty table fills it up: two empty rows come first, and the third gets
  // three empty cells before the text.
  grid.set_cell(3, 4, "x", true);
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_TRUE(table.rows[0].empty());
  EXPECT_EQ(table.rows[2], (std::vector<std::string>{"", "", "", "x"}));
  EXPECT_EQ(grid.last_row(), 3u);
  EXPECT_EQ(grid.last_col(), 4u);
  EXPECT_FALSE(grid.cell_flag(3, 4));
  // Rows count from 1; row 0 gives an empty text instead of reading before the first row.
  EXPECT_EQ(grid.cell_text(0, 1), "");

  CsvTable five;
  five.rows = {{"머리"}, {"3"}, {"1"}, {" "}, {"2"}};
  CsvGrid sorter(five);
  // The range ends far past the table and must be cut to its five rows, because the key function
  // indexes the rows directly. The header in row 1 stays, and the blank key goes last.
  ASSERT_TRUE(sorter
                  .sort_rows(
                      2, 1000, [&](std::uint32_t r) { return five.rows[r - 1][0]; }, false)
                  .has_value());
  EXPECT_EQ(five.rows,
            (std::vector<std::vector<std::string>>{{"머리"}, {"1"}, {"2"}, {"3"}, {" "}}));
  // A range that starts past the last row succeeds and changes nothing.
  EXPECT_TRUE(sorter.sort_rows(9, 1000, keys({}), false).has_value());
  EXPECT_EQ(five.rows.size(), 5u);
}

// The extension is matched without regard to case. Types that can only be read carry a sentence
// for the user, and an unknown or empty extension gets the general one.
TEST(EditKindTest, KindsAndFileTexts) {
  using K = EditKind::Kind;
  EXPECT_EQ(edit_kind("XLSX").kind, K::Sheet);
  EXPECT_EQ(edit_kind("xlsm").kind, K::Sheet);
  EXPECT_EQ(edit_kind("Csv").kind, K::Csv);
  EXPECT_EQ(edit_kind("docx").kind, K::Doc);
  EXPECT_EQ(edit_kind("hwpx").message,
            "한글 파일은 읽기만 해요. 고친 내용은 워드 파일로 새로 만들어 드릴 수 있어요.");
  EXPECT_EQ(edit_kind("xls").message,
            "예전 엑셀 형식(.xls)은 읽기만 해요. 엑셀에서 .xlsx로 저장해 넣으면 고칠 수 있어요.");
  EXPECT_EQ(edit_kind("PDF").message, "PDF는 읽기만 해요.");
  EXPECT_EQ(edit_kind("heic").message, "사진은 읽기만 해요.");
  EXPECT_EQ(edit_kind("txt").message, "이 형식의 파일은 읽기만 해요.");
  EXPECT_EQ(edit_kind("").message, "이 형식의 파일은 읽기만 해요.");
  EXPECT_EQ(edit_kind("txt").kind, K::ReadOnly);

  const std::string workbook = *build_simple_xlsx({{"a", "b"}, {"1"}});
  EXPECT_EQ(editable_file_text("xlsx", workbook), "[Sheet1]\na\tb\n1");
  EXPECT_EQ(editable_file_text("XLSM", workbook), "[Sheet1]\na\tb\n1");
  // The empty cell after the last comma leaves no tab at the end of the line.
  EXPECT_EQ(editable_file_text("csv", "a,b,\nc"), "a\tb\nc");
  EXPECT_EQ(editable_file_text("docx", *build_simple_docx("# 제목\n본문")), "제목\n본문");
  // There is no editable text for a type that can only be read, even when the file itself is
  // sound; a damaged workbook gives the same empty result.
  EXPECT_EQ(editable_file_text("hwpx", *build_simple_hwpx("t", {})), std::nullopt);
  EXPECT_EQ(editable_file_text("txt", "plain"), std::nullopt);
  EXPECT_EQ(editable_file_text("xlsx", "broken"), std::nullopt);
}

TEST(SheetGridTest, SortedWorkbookOpensInLibreOffice) {
  if (!testing::find_soffice()) GTEST_SKIP() << "soffice is not installed";
  // The "#" makes the scores number cells, which the CSV below shows without quotes. The scores
  // start as 3, 1, 2, so the descending sort has rows to move.
  auto workbook = read_xlsx(*build_styled_xlsx(
      "표", {"이름", "점수"}, {{"다", "#3"}, {"가", "#1"}, {"나", "#2"}}, {}, "2"));
  ASSERT_TRUE(workbook.has_value());
  auto sheet = sheet_at(*workbook, 0);
  WorksheetGrid grid(*sheet);
  std::map<std::uint32_t, std::string> by_row;
  for (std::uint32_t r = 2; r <= 4; ++r) by_row[r] = grid.cell_text(r, 2);
  ASSERT_TRUE(grid.sort_rows(2, 4, keys(by_row), true).has_value());
  // The grid worked on this same sheet, so the writer receives the moved rows directly.
  const auto bytes = rewrite_xlsx_sheet(*workbook, *sheet);
  ASSERT_TRUE(bytes.has_value());
  const auto work = std::filesystem::temp_directory_path() / "mireudam-grid-peer";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work / "out");
  testing::write_file_bytes(work / "sorted.xlsx", *bytes);
  ASSERT_TRUE(testing::libreoffice_convert({work / "sorted.xlsx"}, testing::csv_format(),
                                           work / "out", work));
  EXPECT_EQ(testing::read_file_bytes(work / "out/sorted.csv"),
            "\"이름\",\"점수\"\n\"다\",3\n\"나\",2\n\"가\",1\n");
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace mireudam::office
