// Workbooks against LibreOffice: what the program writes opens there, and what LibreOffice
// writes reads here to the texts its XML holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "office/libreoffice.h"
#include "office/xlsx/internal/sheet_rewrite.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/xlsx_writers.h"

namespace mireudam::office {
namespace {

namespace fs = std::filesystem;

// The fixture gives a test its own work directory, with LibreOffice's results under out. Where
// soffice is missing, SetUp skips before work_ is set, so an empty work_ means that nothing was
// created.
class XlsxPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::find_soffice()) GTEST_SKIP() << "soffice is not installed";
    // The process id and the test name together keep parallel runs and the tests of one run out of
    // each other's files.
    work_ = fs::temp_directory_path() /
            ("mireudam-xlsx-peers-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so files left by an earlier run that was killed are cleared
    // first.
    fs::remove_all(work_);
    fs::create_directories(work_ / "out");
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skip in SetUp, and work_ is still empty then.
    if (!work_.empty()) fs::remove_all(work_);
  }
  fs::path put(const std::string& name, const std::string& bytes) {
    testing::write_file_bytes(work_ / name, bytes);
    return work_ / name;
  }
  std::string csv_of(const std::string& stem) {
    return testing::read_file_bytes(work_ / "out" / (stem + ".csv"));
  }
  fs::path work_;
};

TEST_F(XlsxPeersTest, WrittenWorkbooksOpen) {
  // "1,000" has to arrive as the number 1000, while "007" has to stay text, or its leading zeros
  // would be lost.
  const auto simple = build_simple_xlsx({{"이름", "점수"}, {"가", "1,000"}, {"나", "007"}});
  // The leading # marks a number: "#3" comes out of LibreOffice as a bare 3, whereas 내용 is quoted.
  const auto styled =
      build_styled_xlsx("나이스 양식", {"영역", "내용"}, {{"#3", "", "내용"}}, {"A1:A2"}, "2");
  ASSERT_TRUE(simple && styled);
  auto workbook = read_xlsx(*styled);
  ASSERT_TRUE(workbook.has_value());
  auto sheet = sheet_at(*workbook, 0);
  ASSERT_TRUE(sheet.has_value());
  // Only the row's number moves to 5; its cells are left alone. The changed flag goes with the
  // edit, so that the rewrite has a changed row to write.
  sheet->rows[1].number = 5;
  sheet->rows[1].changed = true;
  const auto rewritten = rewrite_xlsx_sheet(*workbook, *sheet);
  ASSERT_TRUE(rewritten.has_value());
  const std::vector<fs::path> files = {put("simple.xlsx", *simple), put("styled.xlsx", *styled),
                                       put("rewritten.xlsx", *rewritten)};
  ASSERT_TRUE(testing::libreoffice_convert(files, "pdf", work_ / "out", work_));
  for (const char* stem : {"simple", "styled", "rewritten"}) {
    EXPECT_GT(fs::file_size(work_ / "out" / (std::string(stem) + ".pdf")), 0u) << stem;
  }
  ASSERT_TRUE(testing::libreoffice_convert(files, testing::csv_format(), work_ / "out", work_));
  // LibreOffice quotes text cells; numbers stand bare.
  EXPECT_EQ(csv_of("simple"), "\"이름\",\"점수\"\n\"가\",1000\n\"나\",\"007\"\n");
  // The header has two cells and the row below it three, so LibreOffice pads the header line with
  // a trailing comma.
  EXPECT_EQ(csv_of("styled"), "\"영역\",\"내용\",\n3,,\"내용\"\n");
  // The cells keep their own references (A2…), which place them for LibreOffice.
  EXPECT_EQ(csv_of("rewritten"), csv_of("styled"));
}

TEST_F(XlsxPeersTest, LibreOfficeWorkbooksRead) {
  std::string big = testing::read_file_bytes(fs::path(MIREUDAM_FIXTURES) / "office/peers.fods");
  std::string rows;
  // Each float cell displays "x" but holds i as its value. Reading "5000" from the last row
  // therefore shows that the value was read and not the displayed text.
  for (int i = 1; i <= 5000; ++i) {
    rows += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>학생 " +
            std::to_string(i) +
            "</text:p></table:table-cell><table:table-cell "
            "office:value-type=\"float\" office:value=\"" +
            std::to_string(i) + "\"><text:p>x</text:p></table:table-cell></table:table-row>";
  }
  const std::string marker = "<table:table table:name=\"Second\">";
  // The new table goes in right before the marker, which is written back after it. If the fixture
  // lost its "Second" table, find would give npos and replace would throw.
  big.replace(big.find(marker), marker.size(),
              "<table:table table:name=\"많은 줄\">" + rows + "</table:table>" + marker);
  const std::vector<fs::path> files = {fs::path(MIREUDAM_FIXTURES) / "office/peers.fods",
                                       put("big.fods", big)};
  ASSERT_TRUE(testing::libreoffice_convert(files, "xlsx", work_ / "out", work_));

  auto workbook = read_xlsx(testing::read_file_bytes(work_ / "out/peers.xlsx"));
  ASSERT_TRUE(workbook.has_value()) << workbook.error();
  ASSERT_EQ(workbook->sheets.size(), 2u);
  EXPECT_EQ(workbook->sheets[0].name, "학생 명단");
  auto sheet = find_sheet(*workbook, "학생 명단");
  ASSERT_TRUE(sheet.has_value());
  // The TSV turns the line break inside a cell into a space, since a raw one would split the row;
  // the cell's own text, checked below, keeps it. The formula cell gives its stored result, 25.
  EXPECT_EQ(sheet_to_tsv(*sheet),
            "이름\t점수\t합계\n가나\t12.5\t25\n1\t첫 줄 둘째 줄\t굵게 보통\n합친 칸\t\t7");
  EXPECT_TRUE(sheet->rows[1].cells[2].formula);
  // LibreOffice writes nothing between rows and cells: the unchanged sheet comes back as stored.
  EXPECT_EQ(worksheet_xml(*sheet),
            *decode_part_text(find_part(workbook->parts, sheet->path)->bytes));
  EXPECT_EQ(sheet->rows[2].cells[1].text, "첫 줄\n둘째 줄");
  const auto merges = merged_ranges(*sheet);
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(merges[0].last_col, 2u);
  // The expected tail is 12 bytes long: two line breaks, the 8 bytes of [Second], one more break
  // and the x.
  EXPECT_EQ(workbook_text(*workbook).substr(workbook_text(*workbook).size() - 12),
            "\n\n[Second]\nx");

  auto many = read_xlsx(testing::read_file_bytes(work_ / "out/big.xlsx"));
  ASSERT_TRUE(many.has_value());
  auto rows_sheet = find_sheet(*many, "많은 줄");
  ASSERT_TRUE(rows_sheet.has_value());
  ASSERT_EQ(rows_sheet->rows.size(), 5000u);
  EXPECT_EQ(rows_sheet->rows[4999].cells[0].text, "학생 5000");
  EXPECT_EQ(rows_sheet->rows[4999].cells[1].text, "5000");
}

}  // namespace
}  // namespace mireudam::office
