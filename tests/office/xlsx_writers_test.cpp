/*
 * Builds workbooks with the simple and the styled writer and checks them twice: as raw XML in the
 * unpacked parts, and as cell texts read back through the program's own reader. The raw checks pin
 * how a value is stored (number, inline string or shared string), which the texts alone would not
 * show. Parts are addressed by position, so a change in the order in which a writer emits them
 * breaks these tests.
 */
#include "office/xlsx/xlsx_writers.h"

#include <gtest/gtest.h>

#include "office/package/internal/zip_package.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx_fixtures.h"
#include "office/xml_checks.h"

namespace mireudam::office {
namespace {

// Unpacks a written workbook and checks each part for well-formedness and for tokens that tile it.
// It uses EXPECT because GoogleTest's ASSERT macros need a function returning void; on failure it
// returns an empty list, so a caller should check the size before indexing.
std::vector<PackagePart> parts_of(const Result<std::string>& bytes) {
  EXPECT_TRUE(bytes.has_value());
  auto parts = read_package(bytes ? *bytes : std::string());
  EXPECT_TRUE(parts.has_value());
  for (const PackagePart& part : parts ? *parts : std::vector<PackagePart>{}) {
    EXPECT_EQ(testing::well_formed_fault(part.bytes), "") << part.name;
    EXPECT_EQ(testing::tiling_fault(part.bytes), "") << part.name;
  }
  return parts ? *parts : std::vector<PackagePart>{};
}

// Reads the first sheet back as a grid. Gaps are filled with empty texts, so a column keeps its
// index even where the file holds no cell.
std::vector<std::vector<std::string>> texts_of(const std::string& bytes) {
  auto workbook = read_xlsx(bytes);
  EXPECT_TRUE(workbook.has_value());
  auto sheet = sheet_at(*workbook, 0);
  EXPECT_TRUE(sheet.has_value());
  return testing::cell_grid(*sheet);
}

TEST(XlsxWritersTest, SimpleWorkbook) {
  // The fifth row gathers near-numbers: "inf", "NaN", "0x1A" and "0,5" must stay text, while "0"
  // and "0.5" become numbers. A comma counts only as a thousands separator, as in "1,000".
  const auto bytes = build_simple_xlsx({{"이름", "점수"},
                                        {"가", "1,000"},
                                        {"나", "007"},
                                        {"", "x<&>\t\n"},
                                        {"inf", "NaN", "0x1A", "0", "0.5", "0,5"},
                                        {"12", "1,234.50"}});
  const auto parts = parts_of(bytes);
  ASSERT_EQ(parts.size(), 5u);
  // Exact sizes of the four parts before the sheet: one byte more or less fails here, though a
  // change of equal length would not.
  const std::size_t kSizes[] = {557, 295, 283, 296};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(parts[i].bytes.size(), kSizes[i]) << parts[i].name;
  const std::string& sheet = parts[4].bytes;
  EXPECT_NE(sheet.find("<dimension ref=\"A1:F6\"/>"), std::string::npos);
  EXPECT_NE(
      sheet.find("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">이름"),
      std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"B2\"><v>1000</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">007</t>"),
            std::string::npos);
  // The empty first text of row 4 gets no cell, so the row opens with B4.
  EXPECT_NE(sheet.find("<row r=\"4\"><c r=\"B4\" t=\"inlineStr\">"), std::string::npos);
  EXPECT_NE(
      sheet.find("<c r=\"D5\"><v>0</v></c><c r=\"E5\"><v>0.5</v></c><c r=\"F5\" t=\"inlineStr\">"),
      std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"A5\" t=\"inlineStr\">"), std::string::npos);
  // "1,234.50" loses its comma but keeps the final zero, so the digits are copied and not
  // reformatted through a floating-point value.
  EXPECT_NE(sheet.find("<c r=\"A6\"><v>12</v></c><c r=\"B6\"><v>1234.50</v></c>"),
            std::string::npos);
  const auto rows = texts_of(*bytes);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[3][1], "x<&>\t\n");
  EXPECT_EQ(rows[4][2], "0x1A");

  const auto empty = parts_of(build_simple_xlsx({}));
  EXPECT_NE(empty[4].bytes.find("<dimension ref=\"A1\"/><sheetData></sheetData>"),
            std::string::npos);
  // The first row is a header and stays text even when it looks numeric: the same "12" is an
  // inline string in A1 and a number in A2.
  EXPECT_NE(parts_of(build_simple_xlsx({{"12"}, {"12"}}))[4].bytes.find(
                "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">12</t></is></c></row>"
                "<row r=\"2\"><c r=\"A2\"><v>12</v></c>"),
            std::string::npos);
}

TEST(XlsxWritersTest, StyledWorkbook) {
  const auto bytes =
      build_styled_xlsx("a&\"b", {"영역", "내용"}, {{"#3", "", "내용"}, {"#1<2"}}, {"A1:A2"}, "2");
  const auto parts = parts_of(bytes);
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[0].bytes.size(), 815u);
  EXPECT_EQ(parts[1].bytes.size(), 278u);
  EXPECT_EQ(parts[3].bytes.size(), 547u);
  EXPECT_EQ(parts[5].bytes.size(), 420u);
  EXPECT_NE(parts[2].bytes.find("name=\"a&amp;&quot;b\""), std::string::npos);
  const std::string& sheet = parts[4].bytes;
  EXPECT_EQ(sheet.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet"),
            0u);
  EXPECT_NE(sheet.find("<dimension ref=\"A1:B3\"/>"), std::string::npos);
  // The empty text in the middle still gets a cell, B2, which has the style but no value. C2 holds
  // 1, the index of 내용 among the shared strings.
  EXPECT_NE(sheet.find("<row r=\"2\" spans=\"1:3\" ht=\"34.8\"><c r=\"A2\" s=\"2\"><v>3</v></c>"
                       "<c r=\"B2\" s=\"2\"/><c r=\"C2\" s=\"2\" t=\"s\"><v>1</v></c></row>"),
            std::string::npos);
  // What follows the # goes into the value element unchecked but escaped, so "1<2" arrives as
  // 1&lt;2.
  EXPECT_NE(sheet.find("<v>1&lt;2</v>"), std::string::npos);
  EXPECT_NE(
      sheet.find("</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:A2\"/></mergeCells>"),
      std::string::npos);
  // 내용 stands in the header and again in row 2 but is stored once, which is why both cells can
  // share index 1.
  EXPECT_NE(
      parts[6].bytes.find("count=\"2\" uniqueCount=\"2\"><si><t>영역</t></si><si><t>내용</t>"),
      std::string::npos);
  const auto rows = texts_of(*bytes);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"영역", "내용"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"3", "", "내용"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"1<2"}));
}

}  // namespace
}  // namespace mireudam::office
