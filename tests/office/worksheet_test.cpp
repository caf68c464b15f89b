/*
 * Checks how parse_worksheet turns sheet markup into rows and cells, and what it keeps of the
 * source. Most tests wrap small pieces of markup with sheet_xml, parse them against two known
 * shared strings and look at positions, texts and the kept element text. Others cover the split
 * into head and tail around the table, broken markup, the limits on rows and cells, merged ranges
 * and tab-separated output. Sheets that should parse mostly go through parse_or_die; expected
 * failures call parse_worksheet directly to compare the error.
 */
#include "office/xlsx/internal/worksheet.h"

#include <gtest/gtest.h>

#include "office/office_errors.h"

#include "office/xlsx/internal/workbook.h"
#include "office/xlsx_fixtures.h"

namespace mireudam::office {
namespace {

// Index 0 is 첫째 and index 1 is 둘째, so a shared cell with a higher index tests the range check.
SharedStrings two_strings() {
  SharedStrings strings;
  strings.append("첫째");
  strings.append("둘째");
  return strings;
}

// A failed parse is reported here and an empty Worksheet returned, so callers assert the row count
// or use at() before they rely on a row.
Worksheet parse_or_die(const std::string& text) {
  auto sheet = parse_worksheet("xl/worksheets/sheet1.xml", text, two_strings());
  EXPECT_TRUE(sheet.has_value()) << (sheet ? "" : sheet.error());
  return sheet ? std::move(*sheet) : Worksheet{};
}

TEST(WorksheetTest, CellTexts) {
  struct Case {
    const char* cell;
    const char* text;
  };
  // Untyped numbers are tidied: 12.0 and 3E0 become 12 and 3, and -0 loses its sign. 1E+15, 0x10
  // and inf stay as written. Character references in attributes are decoded before use, so a type
  // of &#115; is s and value 1 gives 둘째. A comment inside a value joins the text on both sides: 1
  // and 2 give 12.
  const Case kCases[] = {
      {"<c t=\"b\"><v>1</v></c>", "TRUE"},
      {"<c t=\"b\"><v> 0 </v></c>", "FALSE"},
      {"<c t=\"n\"><v>12.50</v></c>", "12.50"},
      {"<c><v>12.0</v></c>", "12"},
      {"<c><v>3E0</v></c>", "3"},
      {"<c><v> 3 </v></c>", "3"},
      {"<c><v>-0</v></c>", "0"},
      {"<c><v>1E+15</v></c>", "1E+15"},
      {"<c><v>0x10</v></c>", "0x10"},
      {"<c><v>inf</v></c>", "inf"},
      {"<c t=\"s\"><v>+1</v></c>", "둘째"},
      {"<c t=\"s\"><v>99</v></c>", ""},
      {"<c t=\"s\"><v>-1</v></c>", ""},
      {"<c t=\"e\"><v>#N/A</v></c>", "#N/A"},
      {"<c t=\"str\"><v> a </v></c>", " a "},
      {"<c t=\"inlineStr\"><is><t>x &amp; y</t></is></c>", "x & y"},
      {"<c t=\"inlineStr\"><is><r><t>a</t></r><rPh><t>b</t></rPh><r><t>c</t></r></is></c>", "ac"},
      {"<c><f>A1+1</f><v>2</v></c>", "2"},
      {"<c r=\"&#66;1\" s=\"&#51;\" t=\"&#115;\"><v>1</v></c>", "둘째"},
      {"<c><v>1<!-- x -->2</v></c>", "12"},
      {"<c t=\"str\"><v>a&amp;<!---->b</v></c>", "a&b"},
      {"<c t=\"str\"><v>a<!---->&lt;b</v></c>", "a<b"},
      {"<c/>", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cell);
    const Worksheet sheet =
        parse_or_die(testing::sheet_xml(std::string("<row>") + c.cell + "</row>"));
    ASSERT_EQ(sheet.rows.size(), 1u);
    ASSERT_EQ(sheet.rows[0].cells.size(), 1u);
    EXPECT_EQ(sheet.rows[0].cells[0].text, c.text);
    // The element must come back exactly as it stood in the source, whatever was decoded for its
    // text.
    EXPECT_EQ(sheet.rows[0].cells[0].xml, c.cell);
  }
}

TEST(WorksheetTest, CellsKeepTheirElementsAcrossCopiesAndEdits) {
  std::optional<Worksheet> copy;
  {
    std::string text = testing::sheet_xml(
        "<row r=\"2\"><c r=\"B2\" s=\"4\" t=\"str\"><v>가</v></c><c r=\"C2\"/></row>");
    const Worksheet sheet = parse_or_die(text);
    text.assign(text.size(), 'x');  // the sheet keeps a text of its own
    // The copy outlives both the source text and the sheet it was made from, so its cells must not
    // point into either.
    copy = sheet;
  }
  ASSERT_EQ(copy->rows.size(), 1u);
  ASSERT_EQ(copy->rows[0].cells.size(), 2u);
  EXPECT_EQ(copy->rows[0].cells[0].xml, "<c r=\"B2\" s=\"4\" t=\"str\"><v>가</v></c>");
  EXPECT_EQ(copy->rows[0].cells[1].xml, "<c r=\"C2\"/>");
  EXPECT_EQ(copy->rows[0].cells[0].style, "4");
  EXPECT_EQ(copy->rows[0].cells[1].col, 3u);
  // An edit to one copy must not show in the other, and a move has to carry both the edited cell
  // and the one still as parsed.
  Worksheet edited = *copy;
  edited.rows[0].cells[0].xml = "<c r=\"B2\"><v>1</v></c>";
  EXPECT_EQ(edited.rows[0].cells[0].xml, "<c r=\"B2\"><v>1</v></c>");
  EXPECT_EQ(copy->rows[0].cells[0].xml, "<c r=\"B2\" s=\"4\" t=\"str\"><v>가</v></c>");
  const Worksheet moved = std::move(edited);
  EXPECT_EQ(moved.rows[0].cells[0].xml, "<c r=\"B2\"><v>1</v></c>");
  EXPECT_EQ(moved.rows[0].cells[1].xml, "<c r=\"C2\"/>");
}

TEST(WorksheetTest, RowsAndCellsByPosition) {
  // Rows stand out of order on purpose. The unnumbered row after 5 becomes 6, and the two rows
  // numbered 2 keep their order from the file. In row 5 the cell after C5 takes column 4, then A5
  // goes back to column 1.
  const std::string rows =
      "<row r=\"5\" spans=\"1:3\"><c r=\"C5\" s=\"2\"><v>1</v></c><c><f>B1</f></c>"
      "<c r=\"A5\"><v>a</v></c></row>\n  <!-- note -->"
      "<row><c><v>x</v></c></row><row r=\"2\"/><row r=\"2\"><c><v>second</v></c></row>"
      "<other/><row r=\"4294967295\"/><row/>";
  // C3 has no second corner and x:y names no cells, so both are dropped. D4:C3 is kept with its
  // corners as given, so its first row is 4 and its last row 3.
  const std::string text = testing::sheet_xml(rows,
                                              "<mergeCells><mergeCell ref=\"A1:B2\"/>"
                                              "<mergeCell ref=\"C3\"/><mergeCell ref=\"x:y\"/>"
                                              "<mergeCell ref=\"D4:C3\"/></mergeCells>");
  const Worksheet sheet = parse_or_die(text);
  // Sorted by number the rows are 2, 2, 5, 6 and twice 4294967295.
  ASSERT_EQ(sheet.rows.size(), 6u);
  EXPECT_EQ(sheet.rows[0].number, 2u);
  EXPECT_EQ(sheet.rows[0].attrs, " r=\"2\"");
  EXPECT_TRUE(sheet.rows[0].cells.empty());
  EXPECT_EQ(sheet.rows[1].cells.at(0).text, "second");
  EXPECT_EQ(sheet.rows[2].number, 5u);
  const auto& cells = sheet.rows[2].cells;
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].col, 1u);
  EXPECT_EQ(cells[1].col, 3u);
  EXPECT_EQ(cells[1].style, "2");
  EXPECT_EQ(cells[2].col, 4u);
  // A formula with no stored value is marked as a formula and has an empty text; nothing is
  // calculated.
  EXPECT_TRUE(cells[2].formula);
  EXPECT_EQ(cells[2].text, "");
  EXPECT_EQ(sheet.rows[3].number, 6u);
  EXPECT_EQ(sheet.rows[4].number, 4294967295u);
  EXPECT_EQ(sheet.rows[5].number, 4294967295u);  // never wraps to 0
  EXPECT_FALSE(sheet.prefixed);
  // head ends just after the table's start tag and tail begins with its end tag, so the three
  // pieces give back the source byte for byte.
  EXPECT_EQ(sheet.head + rows + sheet.tail, text);

  const auto ranges = merged_ranges(sheet);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].last_col, 2u);
  EXPECT_EQ(ranges[1].first_row, 4u);
  EXPECT_EQ(ranges[1].first_col, 4u);
  EXPECT_EQ(ranges[1].last_row, 3u);
}

TEST(WorksheetTest, TableBoundaries) {
  // An empty table written as one tag is split into a start and an end tag, which gives rows a
  // place to go between head and tail.
  const Worksheet empty = parse_or_die("<worksheet><sheetData/><x/></worksheet>");
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.head, "<worksheet><sheetData>");
  EXPECT_EQ(empty.tail, "</sheetData><x/></worksheet>");

  const Worksheet prefixed = parse_or_die(
      "<x:worksheet><x:sheetData><x:row><x:c><x:v>1</x:v></x:c></x:row>"
      "</x:sheetData></x:worksheet>");
  EXPECT_TRUE(prefixed.prefixed);
  EXPECT_EQ(prefixed.rows.at(0).cells.at(0).text, "1");
  // The end tag keeps its prefix, as it must match the start tag in head.
  EXPECT_EQ(prefixed.tail, "</x:sheetData></x:worksheet>");

  // In turn: a cell left open when its row ends, a tag cut short, and a table with no end tag.
  for (const char* broken :
       {"<worksheet><sheetData><row><c><v>1</v></row></sheetData>",
        "<worksheet><sheetData><row><c</sheetData>", "<worksheet><sheetData><row>"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(parse_worksheet("p", broken, SharedStrings()).error(), "시트가 깨졌어요.");
  }
  EXPECT_EQ(parse_worksheet("p", "<worksheet/>", SharedStrings()).error(), "시트에 표가 없어요.");
}

TEST(WorksheetTest, MarkupBrokenAfterWholeRowsBreaksTheSheet) {
  // Rows are read while the markup is gone through once: markup that cannot be read still fails
  // the sheet wherever it stands, after whole rows, inside an open row or in a cell.
  for (const char* broken :
       {"<worksheet><sheetData><row><c><v>1</v></c></row><!-- </sheetData>",
        "<worksheet><sheetData><row><c><v>1</v></c><!-- </sheetData>",
        "<worksheet><sheetData><row><c><v>1</v></c></row><row><c><v><></v></c></row>"
        "</sheetData>",
        "<worksheet><sheetData><row r=\"1\"/><row><c r=\"A2\"/></row><?x </sheetData>"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(parse_worksheet("p", broken, SharedStrings()).error(), "시트가 깨졌어요.");
  }
  // A row never closed runs to the end of the table.
  const Worksheet open_row = parse_or_die(
      "<worksheet><sheetData><row><c><v>1</v></c></row><row><c><v>2</v></c></sheetData>"
      "</worksheet>");
  ASSERT_EQ(open_row.rows.size(), 2u);
  EXPECT_EQ(open_row.rows[1].cells.at(0).text, "2");
}

// A table past the limits is refused from a count on its text, before a row is built; the
// limits themselves still read.
TEST(WorksheetTest, TablesPastTheLimitsAreRefused) {
  const auto rows = [](unsigned count, const std::string& row) {
    std::string text;
    text.reserve(count * row.size());
    for (unsigned i = 0; i < count; ++i) text += row;
    return text;
  };
  // Builds one row with the given number of cells, so the cell limit can be reached with far fewer
  // rows than cells.
  const auto cells = [](unsigned count) {
    std::string text = "<row>";
    for (unsigned i = 0; i < count; ++i) text += "<c><v>1</v></c>";
    return text + "</row>";
  };
  struct Case {
    const char* name;
    std::string table;
    bool refused;
  };
  // The tables sit at a limit or one past it. Half the row limit is used for the look-alikes: row
  // stands in four places there, and counting them all would give twice the limit. The cell cases
  // rely on kMaxSheetCells being a multiple of 1000; otherwise the division would round down and
  // one more cell would not pass the limit.
  const Case kCases[] = {
      {"the most rows", rows(kMaxSheetRows, "<row><c><v>1</v></c></row>"), false},
      {"one row more", rows(kMaxSheetRows + 1, "<row><c><v>1</v></c></row>"), true},
      {"empty rows count", rows(kMaxSheetRows + 1, "<row r=\"1\"/>"), true},
      {"prefixed rows count", rows(kMaxSheetRows + 1, "<x:row\n/>"), true},
      {"end tags and look-alikes do not count",
       rows(kMaxSheetRows / 2, "<row><rows/><c><v>row</v></c></row>"), false},
      {"the most cells", rows(kMaxSheetCells / 1000, cells(1000)), false},
      {"one cell more", rows(kMaxSheetCells / 1000, cells(1000)) + cells(1), true},
  };
  for (const Case& c : kCases) {
    // The name is traced and not the table, which is far too long to print.
    SCOPED_TRACE(c.name);
    const std::string text = "<worksheet><sheetData>" + c.table + "</sheetData></worksheet>";
    auto sheet = parse_worksheet("p", text, SharedStrings());
    if (c.refused) {
      ASSERT_FALSE(sheet.has_value());
      EXPECT_EQ(sheet.error(), "엑셀 파일이 너무 커서 열지 않았어요.");
    } else {
      EXPECT_TRUE(sheet.has_value()) << (sheet ? "" : sheet.error());
    }
  }
}

TEST(WorksheetTest, TabSeparatedText) {
  const Worksheet sheet = parse_or_die(testing::sheet_xml(
      "<row><c r=\"A1\"><v>1</v></c><c r=\"C1\" t=\"str\"><v>줄\n바꿈\t탭</v></c></row>"
      "<row><c t=\"str\"><v> </v></c></row><row><c r=\"B3\"><v>2</v></c><c r=\"D3\" t=\"str\">"
      "<v> </v></c></row>"));
  // The missing B1 leaves an empty field, so two tabs follow the 1. The line break and the tab
  // inside C1 become spaces, as they would otherwise split the line. Row 2 holds just a space and
  // gives no line, and the blank D3 adds no field after the 2.
  EXPECT_EQ(sheet_to_tsv(sheet), "1\t\t줄 바꿈 탭\n\t2");
}

}  // namespace
}  // namespace mireudam::office
