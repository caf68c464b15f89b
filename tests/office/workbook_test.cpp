/*
 * Checks how a package becomes a Workbook and how sheets are then read from it. read_xlsx resolves
 * the sheet list through the relationships and loads the shared strings, while a sheet's own
 * markup is parsed later, by sheet_at, find_sheet or workbook_text. Failures therefore come in two
 * groups: those that stop read_xlsx, and those that leave a usable Workbook whose sheet cannot be
 * read. The remaining tests cover shared strings, their limit and the order in which errors are
 * told.
 */
#include "office/xlsx/internal/workbook.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "office/office_errors.h"
#include "office/xlsx_fixtures.h"

namespace mireudam::office {
namespace {

using testing::package;
using testing::rels_xml;
using testing::sheet_xml;
using testing::workbook_xml;

// Uses EXPECT because ASSERT cannot return from a function with a result. After a failure the
// caller goes on with an empty Workbook, so tests check sizes before they index.
Workbook read_or_die(const std::string& bytes) {
  auto workbook = read_xlsx(bytes);
  EXPECT_TRUE(workbook.has_value()) << (workbook ? "" : workbook.error());
  return workbook ? std::move(*workbook) : Workbook{};
}

TEST(WorkbookTest, ResolvesSheetsThroughTheirRelationships) {
  // Six sheet entries go in and four come out: rId9 has no relationship and one entry has no id at
  // all. Prefixed elements and ids count, as does a hidden sheet. The three targets are relative,
  // absolute and dotted, and the relationship without a Target does not stop the read.
  const std::string bytes = package({
      {"XL/Workbook.xml",
       workbook_xml("<sheet name=\"표 1\" r:id=\"rId1\"/><sheet name=\"둘\" r:id=\"rId2\"/>"
                    "<sheet name=\"셋\" sheetId=\"3\" x:id=\"rId3\"/>"
                    "<sheet name=\"없음\" r:id=\"rId9\"/><sheet name=\"id 없음\"/>"
                    "<x:sheet name=\"숨김\" state=\"hidden\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels",
       rels_xml({"worksheets/sheet1.xml", "/xl/worksheets/sheet2.xml", "./worksheets/sheet2.xml"}) +
           "<Relationship Id=\"rId4\"/>"},
      {"xl/worksheets/Sheet1.xml",
       sheet_xml("<row><c t=\"inlineStr\"><is><t>a</t></is></c></row>")},
      {"xl/worksheets/sheet2.xml", sheet_xml("<row><c><v>2</v></c></row>")},
  });
  const Workbook workbook = read_or_die(bytes);
  ASSERT_EQ(workbook.sheets.size(), 4u);
  // The path keeps the spelling of the target, not that of the part Sheet1.xml. Finding the sheet
  // below works because the lookup ignores case.
  EXPECT_EQ(workbook.sheets[0].path, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(workbook.sheets[1].path, "xl/worksheets/sheet2.xml");
  EXPECT_EQ(workbook.sheets[2].name, "셋");
  EXPECT_EQ(workbook.sheets[2].path, "xl/worksheets/sheet2.xml");
  EXPECT_EQ(workbook.sheets[3].name, "숨김");
  EXPECT_TRUE(workbook.shared_strings.empty());

  auto first = find_sheet(workbook, " 표 1 ");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->rows.at(0).cells.at(0).text, "a");
  // A blank name and no name both mean the first sheet.
  EXPECT_EQ(find_sheet(workbook, "  ")->path, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(find_sheet(workbook, std::nullopt)->path, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(find_sheet(workbook, "표 2").error(), "「표 2」 시트가 없어요.");
  EXPECT_EQ(sheet_at(workbook, 4).error(), "시트를 찾지 못했어요.");
  // 둘 and 셋 point to the same part, so its text appears twice, once under each name.
  EXPECT_EQ(workbook_text(workbook), "[표 1]\na\n\n[둘]\n2\n\n[셋]\n2\n\n[숨김]\na");
}

TEST(WorkbookTest, ReadsSharedStrings) {
  // Runs are joined and the phonetic text in rPh is left out. The empty item must still take index
  // 1, or the items after it would shift and cells would show the wrong string.
  const std::string shared =
      "<si><r><t>가</t></r><r><t xml:space=\"preserve\"> 나</t></r><rPh><t>カ</t></rPh></si>"
      "<si/><si><t><![CDATA[<b>]]>&amp;_x000D_</t></si>";
  // The index is read with its spaces and plus sign, so " +2 " picks the third string. Index 99 is
  // past the end and gives an empty text, not an error. In the inline cell the CDATA section adds
  // nothing, which leaves x.
  const Workbook workbook = read_or_die(testing::one_sheet_workbook(
      "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v> +2 </v></c><c t=\"s\"><v>99</v></c>"
      "<c t=\"inlineStr\"><is><t>x<![CDATA[y]]></t></is></c></row>",
      shared));
  ASSERT_EQ(workbook.shared_strings.size(), 3u);
  EXPECT_EQ(workbook.shared_strings[0], "가 나");
  EXPECT_EQ(workbook.shared_strings[1], "");
  EXPECT_EQ(workbook.shared_strings[2], "<b>&_x000D_");
  auto sheet = sheet_at(workbook, 0);
  ASSERT_TRUE(sheet.has_value());
  const auto& cells = sheet->rows.at(0).cells;
  EXPECT_EQ(cells.at(0).text, "가 나");
  EXPECT_EQ(cells.at(1).text, "<b>&_x000D_");
  EXPECT_EQ(cells.at(2).text, "");
  EXPECT_EQ(cells.at(3).text, "x");
}

TEST(WorkbookTest, SharedStringsBrokenAfterTheLimitAreBroken) {
  // Past the limit the part is still gone through to its end: broken markup anywhere in it is
  // told before the count.
  std::string many;
  many.reserve(5'000'000 * 5 + 8);
  for (int i = 0; i < 5'000'000; ++i) many += "<si/>";
  EXPECT_EQ(parse_shared_strings(many + "<si><t>x</t><").error(),
            parse_shared_strings("<si><t>x</t><").error());
  // Without this check the comparison above would also pass if both inputs gave the size error.
  EXPECT_NE(parse_shared_strings("<si><t>x</t><").error(), kTooLargeSentence);
}

TEST(WorkbookTest, SharedStringsStayBounded) {
  std::string many;
  many.reserve(5'000'000 * 5);
  for (int i = 0; i < 5'000'000; ++i) many += "<si/>";
  EXPECT_EQ(parse_shared_strings(many).error(), kTooLargeSentence);
  // The same refusal has to come through read_xlsx unchanged.
  auto read = read_xlsx(testing::one_sheet_workbook("", many));
  EXPECT_EQ(read.error(), kTooLargeSentence);

  // Nine entities each name the next lower number twice, so expanding them would double the text
  // at each step. The reference stays as written, six characters long.
  std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"&lol" + std::to_string(i - 1) + ";&lol" +
              std::to_string(i - 1) + ";\">";
  }
  laughs += "]><sst><si><t>&lol9;</t></si></sst>";
  auto strings = parse_shared_strings(laughs);
  ASSERT_TRUE(strings.has_value());
  ASSERT_EQ(strings->size(), 1u);
  EXPECT_EQ((*strings)[0], "&lol9;");
}

TEST(WorkbookTest, FailureTable) {
  const std::string main = workbook_xml("<sheet name=\"a\" r:id=\"rId1\"/>");
  const std::string rels = rels_xml({"worksheets/sheet1.xml"});
  // The length is given because the text holds zero bytes, at the first of which a plain literal
  // would end.
  const std::string utf16("\xFF\xFE<\0w\0/\0>\0", 10);
  struct Case {
    const char* name;
    std::string bytes;
    const char* sentence;
  };
  // These cases fail in read_xlsx itself. In the last one the workbook part is sound, but with no
  // relationships its one sheet cannot be resolved, so the list ends up empty.
  const Case kCases[] = {
      {"old .xls", testing::compound_file(), "엑셀 파일을 열지 못했어요(파일이 깨졌을 수 있어요)."},
      {"damaged entry", testing::damaged_package("xl/workbook.xml"), "엑셀 파일을 읽지 못했어요."},
      {"no workbook part", package({{"word/document.xml", "<w/>"}}), "엑셀 파일이 아니에요."},
      {"UTF-16 workbook part", package({{"xl/workbook.xml", utf16}}),
       "엑셀 파일 안의 글을 읽지 못했어요."},
      {"broken relationships",
       package({{"xl/workbook.xml", main}, {"xl/_rels/workbook.xml.rels", "<Relationships"}}),
       "엑셀 파일이 깨졌어요."},
      {"broken workbook", package({{"xl/workbook.xml", "<workbook><"}}), "엑셀 파일이 깨졌어요."},
      {"broken shared strings",
       package({{"xl/workbook.xml", main},
                {"xl/_rels/workbook.xml.rels", rels},
                {"xl/sharedStrings.xml", "<sst><si"}}),
       "엑셀 파일이 깨졌어요."},
      {"no sheet", package({{"xl/workbook.xml", main}}), "엑셀 파일에 시트가 없어요."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_xlsx(c.bytes).error(), c.sentence);
  }
  // AES support depends on how libzip was built, so the encrypted case runs just where the package
  // can be made.
  if (zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0) {
    EXPECT_EQ(read_xlsx(testing::encrypted_package("xl/workbook.xml", "<workbook/>")).error(),
              "암호가 걸린 파일이라 고칠 수 없어요.");
  }

  // Here read_xlsx succeeds, even when the sheet's part is absent. The error comes from sheet_at,
  // while workbook_text skips the sheet and returns an empty text.
  const Case kSheetCases[] = {
      {"no sheetData",
       package({{"xl/workbook.xml", main},
                {"xl/_rels/workbook.xml.rels", rels},
                {"xl/worksheets/sheet1.xml", "<worksheet/>"}}),
       "시트에 표가 없어요."},
      {"no end tag",
       package({{"xl/workbook.xml", main},
                {"xl/_rels/workbook.xml.rels", rels},
                {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row/>"}}),
       "시트가 깨졌어요."},
      {"missing part", package({{"xl/workbook.xml", main}, {"xl/_rels/workbook.xml.rels", rels}}),
       "시트를 찾지 못했어요."},
  };
  for (const Case& c : kSheetCases) {
    SCOPED_TRACE(c.name);
    const Workbook workbook = read_or_die(c.bytes);
    EXPECT_EQ(sheet_at(workbook, 0).error(), c.sentence);
    EXPECT_EQ(workbook_text(workbook), "");
  }
}

}  // namespace
}  // namespace mireudam::office
