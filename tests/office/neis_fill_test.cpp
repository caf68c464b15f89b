/*
 * Checks how texts are written into one column of a NEIS workbook, at three levels: the markup of
 * a single cell, the XML of a sheet, and the whole package. The sheet tests compare complete XML
 * strings, because everything but the target cells must stay byte for byte. The workbook tests
 * check which rows are filled or skipped, then read the output back. Row and column numbers passed
 * to the code start at 1, while the rows and cells read back are indexed from 0.
 */
#include "office/neis/neis_fill.h"

#include <gtest/gtest.h>


#include "office/neis/neis_reader.h"
#include "office/neis_fixtures.h"
#include "office/package/internal/zip_package.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx_fixtures.h"
#include "office/xml_checks.h"
#include "support/env_guard.h"

namespace mireudam::office {
namespace {

using Texts = std::map<std::uint32_t, std::string>;

std::string cell(const char* ref, const char* text) {
  return std::string("<c r=\"") + ref + "\" t=\"str\"><v>" + text + "</v></c>";
}

// A failure is recorded and gives an empty string, so the caller's comparison fails too, with the
// error shown first.
std::string fill_or_die(const std::string& xml, std::uint32_t column, const Texts& texts) {
  auto filled = fill_sheet_xml(xml, column, texts);
  EXPECT_TRUE(filled.has_value()) << (filled ? "" : filled.error());
  return filled ? *filled : std::string();
}

TEST(NeisFillTest, InlineTextCell) {
  // Column 5 is E. Without a style, as in the next check, the s attribute is left out.
  EXPECT_EQ(
      inline_text_cell(12, 5, "3", "A&B"),
      "<c r=\"E12\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">A&amp;B</t></is></c>");
  // Column 28 is 26 + 2, hence AB. The control character 0x01 is not allowed in XML 1.0 and is
  // dropped, while the tab, the newline and the leading space stay, the space guarded by
  // xml:space.
  EXPECT_EQ(
      inline_text_cell(1, 28, std::nullopt, " <x>\t\x01\n"),
      "<c r=\"AB1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> &lt;x&gt;\t\n</t></is></c>");
}

TEST(NeisFillTest, PlacesCellsInTheSheet) {
  struct Case {
    const char* name;
    std::string rows;
    Texts texts;
    std::string expected_rows;
  };
  // The expected cell for several rows below: row 2, column 4 is D2, with no style because no cell
  // was there to take one from.
  const std::string d2 = inline_text_cell(2, 4, std::nullopt, "글");
  // All rows write to column 4. Rows and cells without r continue from the one before: after row 9
  // comes row 10, and the fourth bare cell is column D. In the row starting at E3 the bare cell
  // after it is F3, so D3 goes in front of both. An old cell gives up its value and type but keeps
  // its style. The last two rows show that odd or broken markup passes through when it is not a
  // target or nothing is written.
  const Case kCases[] = {
      {"replaces a styled shared-string cell",
       "<row r=\"2\"><c r=\"D2\" s=\"7\" t=\"s\"><v>4</v></c></row>",
       {{2, "글"}},
       "<row r=\"2\">" + inline_text_cell(2, 4, "7", "글") + "</row>"},
      {"before the first later cell",
       "<row r=\"2\" spans=\"1:6\">" + cell("A2", "a") + cell("B2", "b") + cell("C2", "c") +
           cell("F2", "f") + "</row>",
       {{2, "글"}},
       "<row r=\"2\" spans=\"1:6\">" + cell("A2", "a") + cell("B2", "b") + cell("C2", "c") + d2 +
           cell("F2", "f") + "</row>"},
      {"before the end tag",
       "<row r=\"2\">" + cell("A2", "a") + cell("B2", "b") + "</row>",
       {{2, "글"}},
       "<row r=\"2\">" + cell("A2", "a") + cell("B2", "b") + d2 + "</row>"},
      {"an empty row element",
       "<row r=\"7\" spans=\"1:4\" ht=\"20\" />",
       {{7, "글"}},
       "<row r=\"7\" spans=\"1:4\" ht=\"20\">" + inline_text_cell(7, 4, std::nullopt, "글") +
           "</row>"},
      {"numbered by position",
       "<row/><row><c/><c/><c/><c t=\"str\"><v>old</v></c></row><row r=\"9\"/><row/>",
       {{2, "x"}, {10, "y"}},
       "<row/><row><c/><c/><c/>" + inline_text_cell(2, 4, std::nullopt, "x") +
           "</row><row r=\"9\"/><row>" + inline_text_cell(10, 4, std::nullopt, "y") + "</row>"},
      {"a later r resets the cell count",
       "<row r=\"3\"><c r=\"E3\"/><c/></row>",
       {{3, "x"}},
       "<row r=\"3\">" + inline_text_cell(3, 4, std::nullopt, "x") + "<c r=\"E3\"/><c/></row>"},
      {"an untargeted prefixed row stays",
       "<x:row r=\"2\"/><row r=\"3\"/>",
       {{3, "x"}},
       "<x:row r=\"2\"/><row r=\"3\">" + inline_text_cell(3, 4, std::nullopt, "x") + "</row>"},
      {"an untargeted broken cell with nothing written",
       "<row r=\"2\"><c></row>",
       {},
       "<row r=\"2\"><c></row>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The columns, the dimension and the merged cells around the rows must come out as they went
    // in; the dimension is not recalculated.
    const std::string before =
        "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"m\"><dimension ref=\"A1:D9\"/>"
        "<cols><col min=\"1\"/></cols><sheetData>";
    const std::string after =
        "</sheetData><mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";
    EXPECT_EQ(fill_or_die(before + c.rows + after, 4, c.texts), before + c.expected_rows + after);
  }
}

TEST(NeisFillTest, SheetRefusals) {
  // The same kind of prefixed row that passes when untouched is refused once it is the target.
  const std::string prefixed = testing::sheet_xml("<x:row r=\"2\"/>");
  EXPECT_EQ(fill_sheet_xml(prefixed, 4, {{2, "x"}}).error(),
            "이 엑셀 파일은 특이한 형식이라 고칠 수 없어요. 엑셀에서 다시 저장한 뒤 넣어 주세요.");
  // The broken cell is in row 3 while row 2 is the target: once there is something to write,
  // damage elsewhere in the rows is refused too.
  EXPECT_EQ(
      fill_sheet_xml(testing::sheet_xml("<row r=\"3\"><c r=\"A3\"></row>"), 4, {{2, "x"}}).error(),
      "엑셀 파일이 깨졌어요.");
  EXPECT_EQ(fill_sheet_xml("<worksheet><sheetData><row r=\"2\">", 4, {{2, "x"}}).error(),
            "엑셀 파일이 깨졌어요.");
  // Row 2 exists and could be filled, but the missing row 5 makes the whole call fail, so no
  // partly filled sheet is returned.
  EXPECT_EQ(fill_sheet_xml(testing::sheet_xml("<row r=\"2\"/>"), 4, {{2, "x"}, {5, "y"}}).error(),
            "양식에 없는 줄이 있어요. 다시 골라 주세요.");
  EXPECT_EQ(fill_sheet_xml("<a", 4, {{2, "x"}}).error(), "엑셀 파일이 깨졌어요.");
}

TEST(NeisWorkbookFillTest, CountsAndSkips) {
  std::string source = testing::neis_workbook(1, 3);
  auto workbook = read_xlsx(source);
  ASSERT_TRUE(workbook.has_value());
  // Six entries, two filled and four skipped. For row 2 the later text wins and the earlier one
  // counts as skipped; row 3 is blank after trimming, row 1 is the header, and row 9 lies below
  // the data. Rows 2 and 4 remain.
  const std::vector<NeisCell> cells = {
      {2, "첫 글"}, {2, "  나중\r\n글\r끝"}, {3, " \r\n "}, {1, "머리"}, {9, "아래"}, {4, "셋째"}};
  auto output = fill_neis_workbook(source, NeisKind::Subject, cells);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(output->filled, 2u);
  EXPECT_EQ(output->skipped, 4u);
  auto filled = read_xlsx(output->bytes);
  ASSERT_TRUE(filled.has_value());
  auto sheet = sheet_at(*filled, 0);
  // Sheet row 2, column J. Both "\r\n" and a lone "\r" become "\n", and the leading spaces are
  // kept: trimming only decides whether a text is blank.
  EXPECT_EQ(sheet->rows[1].cells[9].text, "  나중\n글\n끝");
  EXPECT_EQ(sheet->rows[3].cells[9].text, "셋째");
  EXPECT_EQ(sheet->rows[3].cells[9].style, "2");
  EXPECT_EQ(testing::well_formed_fault(find_part(filled->parts, "xl/worksheets/sheet1.xml")->bytes),
            "");

  // The workbook is recognised again at fill time, and a kind other than the one asked for is
  // refused before anything is written.
  EXPECT_EQ(fill_neis_workbook(source, NeisKind::Career, {{2, "x"}}).error(),
            "파일 내용이 바뀌었어요. 다시 골라 주세요.");
  auto empty = fill_neis_workbook(source, NeisKind::Subject, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->filled, 0u);
  EXPECT_EQ(empty->skipped, 0u);
  // With nothing to fill, the sheet must be the same bytes, not merely the same cells.
  EXPECT_EQ(find_part(read_xlsx(empty->bytes)->parts, "xl/worksheets/sheet1.xml")->bytes,
            find_part(workbook->parts, "xl/worksheets/sheet1.xml")->bytes);
}

TEST(NeisWorkbookFillTest, StatusDecidesFillableRows) {
  // The status header is broken up by an escaped carriage return and a newline and must still be
  // recognised. Of the three students, "전출" rules out row 2, " 재 학 " counts as enrolled despite
  // its spaces, and row 4, with no status cell, can be filled. That gives two filled and one
  // skipped.
  const std::string bytes = testing::package({
      {"xl/workbook.xml", testing::workbook_xml("<sheet name=\"s\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels", testing::rels_xml({"worksheets/sheet1.xml"})},
      {"xl/worksheets/sheet1.xml",
       "\xEF\xBB\xBF" +
           testing::sheet_xml(
               "<row r=\"1\"><c t=\"str\"><v>과목코드</v></c><c t=\"str\"><v>성명</v></c>"
               "<c t=\"str\"><v>학적변동_x000D_\n구분</v></c><c t=\"str\"><v>세부능력 및 "
               "특기사항</v></c></row>"
               "<row r=\"2\"><c t=\"str\"><v>1</v></c><c t=\"str\"><v>가</v></c><c "
               "t=\"str\"><v>전출</v></c></row>"
               "<row r=\"3\"><c t=\"str\"><v>1</v></c><c t=\"str\"><v>나</v></c><c t=\"str\"><v> "
               "재 학 </v></c></row>"
               "<row r=\"4\"><c t=\"str\"><v>1</v></c><c t=\"str\"><v>다</v></c></row>")},
  });
  auto output = fill_neis_workbook(bytes, NeisKind::Subject, {{2, "a"}, {3, "b"}, {4, "c"}});
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(output->filled, 2u);
  EXPECT_EQ(output->skipped, 1u);
  auto empty = fill_neis_workbook(bytes, NeisKind::Subject, {});
  const std::string sheet =
      find_part(*read_package(empty->bytes), "xl/worksheets/sheet1.xml")->bytes;
  EXPECT_EQ(sheet.substr(0, 5), "<?xml");  // the byte-order mark is dropped, nothing else changes
}

TEST(NeisWorkbookFillTest, KeepsEveryOtherEntryAsStored) {
  // Zip times carry no zone. Passing them through local time could shift them, so the copies are
  // checked under two zones.
  for (const char* zone : {"UTC", "America/New_York"}) {
    SCOPED_TRACE(zone);
    const testing::ScopedTimeZone in_zone(zone);
    for (int number = 1; number <= 5; ++number) {
      SCOPED_TRACE(number);
      const std::string source = testing::neis_workbook(number, 4);
      // The five workbooks differ, and filling refuses a wrong kind, so the kind is read from each
      // one.
      const auto kind = read_neis_workbook(source)->kind;
      auto output = fill_neis_workbook(source, kind, {{2, "첫째 글"}, {5, "넷째 글"}});
      ASSERT_TRUE(output.has_value()) << output.error();
      EXPECT_EQ(output->filled, 2u);
      testing::expect_raw_copies(source, output->bytes, "xl/worksheets/sheet1.xml");
    }
  }
  // An entry stored with a time in the New York spring-forward gap and another with no valid
  // date, the sheet itself stored under another letter case.
  const std::string main = testing::workbook_xml("<sheet name=\"s\" r:id=\"rId1\"/>");
  const std::string rels = testing::rels_xml({"worksheets/sheet1.xml"});
  // The text column is the third, but row 2 has two cells and none has a reference, so the new
  // cell has to be placed by counting.
  const std::string sheet = testing::sheet_xml(
      "<row r=\"1\"><c t=\"str\"><v>과목코드</v></c><c t=\"str\"><v>성명</v></c>"
      "<c t=\"str\"><v>세부능력 및 특기사항</v></c></row><row r=\"2\"><c/><c "
      "t=\"str\"><v>가</v></c></row>");
  std::vector<PackageEntry> entries(4);
  const std::string names[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                               "XL/Worksheets/Sheet1.xml", "docProps/"};
  const std::string_view contents[] = {main, rels, sheet, ""};
  // The first value of a stamp is the time, the second the date: 2 << 11 | 30 << 5 is 02:30, and
  // the date is 14 March 2021, when New York clocks jumped from 2 to 3. A date of 0 has month 0
  // and day 0, which no calendar conversion can represent.
  const DosStamp stamps[] = {
      {(2 << 11) | (30 << 5), ((2021 - 1980) << 9) | (3 << 5) | 14}, {0, 0}, {0, 0}, {}};
  for (std::size_t i = 0; i < 4; ++i) {
    entries[i].name = names[i];
    entries[i].bytes = contents[i];
    entries[i].stamp = stamps[i];
  }
  // One entry is left uncompressed, so raw copying is checked for stored entries as well.
  entries[1].stored = true;
  const auto source = write_package_entries(entries, {});
  ASSERT_TRUE(source.has_value());
  auto output = fill_neis_workbook(*source, NeisKind::Subject, {{2, "글"}});
  ASSERT_TRUE(output.has_value()) << output.error();
  // The relationship names "worksheets/sheet1.xml", so the sheet has to be found regardless of
  // letter case. It is the one entry allowed to differ.
  testing::expect_raw_copies(*source, output->bytes, "XL/Worksheets/Sheet1.xml");
  // The rewritten sheet keeps its place in the archive and the spelling of its name, not the
  // spelling used by the relationship.
  EXPECT_EQ((*list_package(output->bytes))[2].name, "XL/Worksheets/Sheet1.xml");
}

}  // namespace
}  // namespace mireudam::office
