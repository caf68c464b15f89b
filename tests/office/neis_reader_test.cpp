/*
 * Checks how a workbook is recognised as one of the five record forms, which column takes the
 * record, and which rows count as students. Inputs come from the form fixtures, from small tables
 * built by the simple writer, and from hand-written sheet XML where missing cell references or
 * gaps between rows matter. Files that must be refused are checked by the exact sentence the
 * reader returns, because that sentence is the result the caller gets.
 */
#include "office/neis/neis_reader.h"

#include <gtest/gtest.h>

#include "office/neis/neis_fill.h"
#include "office/neis_fixtures.h"
#include "office/office_errors.h"
#include "office/xlsx/xlsx_writers.h"
#include "office/xlsx_fixtures.h"

namespace mireudam::office {
namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string table(const Rows& rows) {
  auto bytes = build_simple_xlsx(rows);
  EXPECT_TRUE(bytes.has_value());
  return *bytes;
}

// The expected sheet names keep their trailing and doubled spaces: the reader must report the name
// as stored, not a tidied one.
TEST(NeisReaderTest, RecognisesTheFiveLayouts) {
  struct Case {
    int number;
    NeisKind kind;
    const char* sheet;
    const char* column;
  };
  const Case kCases[] = {
      {1, NeisKind::Subject, "과목별세부능력및특기사항", "J"},
      {2, NeisKind::Autonomy, "자율·자치활동관리 특기사항 ", "H"},
      {3, NeisKind::Career, "진로활동관리 특기사항 ", "H"},
      {4, NeisKind::Behavior, "행동특성및종합의견", "H"},
      {5, NeisKind::Club, "수학탐구부  _특기사항", "J"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.number);
    auto sheet = read_neis_workbook(testing::neis_workbook(c.number));
    ASSERT_TRUE(sheet.has_value()) << sheet.error();
    EXPECT_EQ(sheet->kind, c.kind);
    EXPECT_EQ(sheet->sheet, c.sheet);
    EXPECT_EQ(sheet->column, c.column);
    ASSERT_EQ(sheet->rows.size(), 3u);
    EXPECT_EQ(sheet->rows[0].row, 2u);
    // The fixture takes names in turn from its list, so the third student has the third name.
    EXPECT_EQ(sheet->rows[2].name, "박마바");
  }
  const auto subject = read_neis_workbook(testing::neis_workbook(1));
  EXPECT_EQ(subject->rows[0].status, "재학");
  EXPECT_EQ(subject->rows[0].split_no, "1/1");
  EXPECT_EQ(subject->rows[0].subject, "미적분Ⅰ");
  EXPECT_EQ(subject->rows[0].year, "2026");
  const auto club = read_neis_workbook(testing::neis_workbook(5));
  // The fixture writes this name with two spaces on either side; the reader trims the ends and
  // keeps the inner space.
  EXPECT_EQ(club->rows[0].club, "수학 탐구");
  EXPECT_EQ(club->rows[0].no, "1");
  EXPECT_EQ(read_neis_workbook(testing::neis_workbook(2))->rows[1].no, "2");
}

TEST(NeisReaderTest, RecognitionRules) {
  struct Case {
    const char* name;
    Rows rows;
    std::optional<NeisKind> kind;
    const char* column;
  };
  // The rules show in pairs. A subject code column wins over an area of "동아리". A wish column alone
  // means career, but an area of "자율활동" outranks it. An area naming behaviour is not enough
  // without the behaviour column. Of two equal record columns the first is taken, C and not D. The
  // header may stand in row 5 at the latest.
  const Case kCases[] = {
      {"subject whatever the area",
       {{"영역구분", "과목코드", "성명", "세부능력 및 특기사항"}, {"동아리", "1", "가", ""}},
       NeisKind::Subject,
       "D"},
      {"wish without area",
       {{"성명", "희망분야", "특기사항"}, {"가", "교사", ""}},
       NeisKind::Career,
       "C"},
      {"wish with 자율 area",
       {{"영역구분", "성명", "희망분야", "특기사항"}, {"자율활동", "가", "", ""}},
       NeisKind::Autonomy,
       "D"},
      {"behaviour without its column",
       {{"영역구분", "성명", "특기사항"}, {"행동특성및종합의견", "가", ""}},
       std::nullopt,
       ""},
      {"two 특기사항 columns",
       {{"영역구분", "성명", "특기사항", "특기사항"}, {"진로", "가", "", ""}},
       NeisKind::Career,
       "C"},
      {"성명 in row 5",
       {{"x"}, {"x"}, {"x"}, {"x"}, {"영역구분", "성명", "특기사항"}, {"자율", "가", ""}},
       NeisKind::Autonomy,
       "C"},
      {"성명 in row 6",
       {{"x"}, {"x"}, {"x"}, {"x"}, {"x"}, {"영역구분", "성명", "특기사항"}, {"자율", "가", ""}},
       std::nullopt,
       ""},
      {"no area", {{"성명", "특기사항"}, {"가", ""}}, std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sheet = read_neis_workbook(table(c.rows));
    // An empty kind stands for a refusal, and the loop goes on because the result holds no sheet
    // to look into.
    if (!c.kind) {
      EXPECT_EQ(sheet.error(), kNotNeisSentence);
      continue;
    }
    ASSERT_TRUE(sheet.has_value()) << sheet.error();
    EXPECT_EQ(sheet->kind, *c.kind);
    EXPECT_EQ(sheet->column, c.column);
  }
  // Index 27 is the 28th column, which needs two letters: 26 for A to Z, then AA and AB.
  Rows wide = {std::vector<std::string>(28, ""), {"자율"}};
  wide[0][0] = "영역구분";
  wide[0][1] = "성명";
  wide[0][27] = "특기사항";
  EXPECT_EQ(read_neis_workbook(table(wide))->column, "AB");
}

// The first sheet has no header, so the reader must move on to the second. There, row 2 has only a
// name, row 3 only a class and number, and row 6 only a name, and they count as students; row 5
// has record text alone and does not. Cells without a reference take their column from their
// order.
TEST(NeisReaderTest, CoverSheetsAndRows) {
  const std::string bytes = testing::package({
      {"xl/workbook.xml", testing::workbook_xml("<sheet name=\"표지\" r:id=\"rId1\"/>"
                                                "<sheet name=\"명단\" r:id=\"rId2\"/>")},
      {"xl/_rels/workbook.xml.rels",
       testing::rels_xml({"worksheets/sheet1.xml", "worksheets/sheet2.xml"})},
      {"xl/worksheets/sheet1.xml",
       testing::sheet_xml("<row r=\"1\"><c t=\"str\"><v>학생 명단</v></c></row>")},
      {"xl/worksheets/sheet2.xml",
       testing::sheet_xml(
           "<row r=\"1\"><c t=\"str\"><v>영역구분</v></c><c t=\"str\"><v>성명</v></c><c "
           "t=\"str\"><v>반/번호</v></c>"
           "<c t=\"str\"><v>특기사항</v></c></row>"
           "<row r=\"2\"><c t=\"str\"><v>자율</v></c><c t=\"str\"><v> 이름만 </v></c></row>"
           "<row r=\"3\"><c r=\"C3\" t=\"str\"><v>2/3</v></c></row>"
           "<row r=\"5\"><c r=\"D5\" t=\"str\"><v>글만 있는 줄</v></c></row>"
           "<row r=\"6\"><c r=\"B6\" t=\"str\"><v>뒤</v></c></row>")},
  });
  auto sheet = read_neis_workbook(bytes);
  ASSERT_TRUE(sheet.has_value()) << sheet.error();
  EXPECT_EQ(sheet->sheet, "명단");
  ASSERT_EQ(sheet->rows.size(), 3u);
  EXPECT_EQ(sheet->rows[0].name, "이름만");
  EXPECT_EQ(sheet->rows[1].split_no, "2/3");
  // The row number is the one in the sheet, so the gap at row 4 and the dropped row 5 do not shift
  // it.
  EXPECT_EQ(sheet->rows[2].row, 6u);

  // A header without students is still a recognised form, with an empty list rather than an error.
  auto header_only = read_neis_workbook(table({{"과목코드", "성명", "세부능력 및 특기사항"}}));
  ASSERT_TRUE(header_only.has_value());
  EXPECT_TRUE(header_only->rows.empty());
}

}  // namespace
}  // namespace mireudam::office

namespace mireudam::office {
namespace {

// A form is a class or a year group: a sheet of more rows is refused as too large, never taken
// for some other file, and the command answers with the sentence instead of reading it whole.
TEST(NeisReaderTest, SheetsPastTheRowLimitAreRefused) {
  // The header takes row 1 and the loop runs to one past the limit, so this is the smallest row
  // number that must be refused.
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>성명</t></is></c></row>";
  for (unsigned r = 2; r <= kMaxSheetRows + 1; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
            "\" t=\"inlineStr\"><is><t>학생</t></is></c></row>";
  }
  const auto sheet = read_neis_workbook(testing::one_sheet_workbook(rows));
  ASSERT_FALSE(sheet.has_value());
  EXPECT_EQ(sheet.error(), "엑셀 파일이 너무 커서 열지 않았어요.");
  // The list of texts is empty, so the refusal comes from the size of the sheet and not from a row
  // to fill.
  const auto filled = fill_neis_workbook(testing::one_sheet_workbook(rows), NeisKind::Subject, {});
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error(), "엑셀 파일이 너무 커서 열지 않았어요.");
}

}  // namespace
}  // namespace mireudam::office
