/*
 * Exercises writing a worksheet back, first as markup alone and then inside its package. The first
 * test parses a sheet, prints it with worksheet_xml and compares the text, before and after an
 * edit to a row. The second follows the longer path: read_xlsx, sheet_at, an edited cell,
 * rewrite_xlsx_sheet, then read_package to compare the result with the parts first read.
 */
#include "office/xlsx/internal/sheet_rewrite.h"

#include <gtest/gtest.h>

#include "office/xlsx_fixtures.h"

namespace mireudam::office {
namespace {

TEST(SheetRewriteTest, WorksheetXml) {
  const std::string text = testing::sheet_xml(
      "<row r=\"7\" spans=\"1:4\" ht=\"20\"><c r=\"A7\"><v>1</v></c></row>\n"
      "<row r=\"8\"/><row r=\"9\"><c r=\"C9\" t=\"str\"><v></v></c></row>");
  auto sheet = parse_worksheet("s", text, SharedStrings());
  ASSERT_TRUE(sheet.has_value());
  // The line break between rows is gone and the dimension is worked out anew: A7 holds text, the
  // empty C9 does not widen it. The offset found in text fits here because both strings begin
  // alike up to the dimension.
  EXPECT_EQ(worksheet_xml(*sheet),
            testing::sheet_xml("<row r=\"7\" spans=\"1:4\" ht=\"20\"><c r=\"A7\"><v>1</v></c></row>"
                               "<row r=\"8\"/><row r=\"9\"><c r=\"C9\" t=\"str\"><v></v></c></row>")
                .replace(text.find("A1\"/>"), 2, "A1:A7"));
  // A changed row gets a new start tag: ht stays, spans goes. The dimension follows the row
  // number, though the cell still says A7.
  sheet->rows[0].number = 9;
  sheet->rows[0].changed = true;
  const std::string changed = worksheet_xml(*sheet);
  EXPECT_NE(changed.find("<row r=\"9\" ht=\"20\"><c r=\"A7\">"), std::string::npos);
  EXPECT_NE(changed.find("<dimension ref=\"A1:A9\"/>"), std::string::npos);

  auto blank = parse_worksheet("s", testing::sheet_xml("<row><c t=\"str\"><v></v></c></row>"),
                               SharedStrings());
  EXPECT_NE(worksheet_xml(*blank).find("<dimension ref=\"A1\"/>"), std::string::npos);
}

TEST(SheetRewriteTest, ReplacesOnlyTheSheetPart) {
  const std::string bytes = testing::package({
      {"xl/workbook.xml", testing::workbook_xml("<sheet name=\"a\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels", testing::rels_xml({"worksheets/sheet1.xml"})},
      {"xl/", ""},
      {"XL/worksheets/Sheet1.xml", testing::sheet_xml("<row><c><v>1</v></c></row>")},
      {"xl/styles.xml", "<styleSheet/>"},
  });
  auto workbook = read_xlsx(bytes);
  ASSERT_TRUE(workbook.has_value());
  auto sheet = sheet_at(*workbook, 0);
  ASSERT_TRUE(sheet.has_value());
  sheet->rows[0].cells[0].xml = "<c><v>2</v></c>";
  auto rewritten = rewrite_xlsx_sheet(*workbook, *sheet);
  ASSERT_TRUE(rewritten.has_value());
  auto parts = read_package(*rewritten);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), workbook->parts.size());
  // Part 3 is the sheet, matched though its name differs in case from the relationship target.
  for (std::size_t i = 0; i < parts->size(); ++i) {
    EXPECT_EQ((*parts)[i].name, workbook->parts[i].name);
    if (i != 3) {
      EXPECT_EQ((*parts)[i].bytes, workbook->parts[i].bytes);
    }
  }
  EXPECT_NE((*parts)[3].bytes.find("<row><c><v>2</v></c></row>"), std::string::npos);

  // A path that matches no part leaves the contents as they were.
  sheet->path = "xl/worksheets/other.xml";
  auto untouched = read_package(*rewrite_xlsx_sheet(*workbook, *sheet));
  for (std::size_t i = 0; i < untouched->size(); ++i) {
    EXPECT_EQ((*untouched)[i].bytes, workbook->parts[i].bytes);
  }
}

}  // namespace
}  // namespace mireudam::office
