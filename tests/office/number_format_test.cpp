// Numbers as a spreadsheet shows them: the format table, and the text of workbooks written by
// LibreOffice and openpyxl, whose dates and fractions must read as a person sees them.
#include "office/xlsx/number_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "office/libreoffice.h"
#include "office/xlsx/internal/workbook.h"

namespace mireudam::office {
namespace {

// Each case gives a value, a format code and the expected text. The stored text passed along is
// the word "stored", so a case that returned it instead of formatting the value would fail.
TEST(NumberFormatTest, ShowsValuesAsTheirFormats) {
  struct Case {
    const char* name;
    double value;
    const char* code;
    const char* shown;
  };
  // Dates are day counts with the time as a fraction: 0.3541666666666667 of 24 hours is 8.5, shown
  // as 08:30, and 1.5 days are 36 elapsed hours. Day 60 is the 29 February 1900 that spreadsheets
  // count though it did not exist, so day 61 is 1 March. Dates come out as year-month-day whatever
  // the code's order or words, and values that are no valid date come out as plain numbers.
  const Case kCases[] = {
      {"date", 40238, "yyyy\\-mm\\-dd", "2010-03-01"},
      {"date in words", 40238, "yyyy\"년\" m\"월\" d\"일\"", "2010-03-01"},
      {"built-in short date", 45419, "mm-dd-yy", "2024-05-07"},
      {"first day", 1, "yyyy-mm-dd", "1900-01-01"},
      {"before the phantom leap day", 59, "yyyy-mm-dd", "1900-02-28"},
      {"the phantom leap day", 60, "yyyy-mm-dd", "1900-02-29"},
      {"after it", 61, "yyyy-mm-dd", "1900-03-01"},
      {"date and time", 45419.58690972222, "yyyy-mm-dd h:mm:ss", "2024-05-07 14:05:09"},
      {"time", 0.3541666666666667, "h:mm", "08:30"},
      {"time rounding into the next day", 40238.999999999, "yyyy-mm-dd hh:mm", "2010-03-02 00:00"},
      {"minutes and seconds", 0.000694444, "mm:ss", "01:00"},
      {"elapsed hours", 1.5, "[h]:mm:ss", "36:00:00"},
      {"colour and locale brackets", 40238, "[$-412]yyyy-mm-dd;@", "2010-03-01"},
      {"general fraction", 1.0 / 3, "General", "0.3333333333"},
      {"general integer", 20240101, "General", "20240101"},
      {"general large", 1.234567890123457e+19, "General", "1.23456789E+19"},
      {"general small", 0.000012345, "General", "1.2345E-05"},
      {"general with ten digits", 2.0 / 3, "General", "0.6666666667"},
      {"one decimal, half rounds up", 87.25, "0.0", "87.3"},
      {"grouped", 1234567.891, "#,##0.00", "1,234,567.89"},
      {"grouped negative", -1234.5, "#,##0", "-1,235"},
      {"negative section", -1234.5, "#,##0;(#,##0)", "(1,235)"},
      {"zero section", 0, "#,##0;-#,##0;\"-\"", "-"},
      {"rounds to zero", -0.04, "0.0", "0.0"},
      {"percent", 0.955, "0.0%", "95.5%"},
      {"whole percent", 0.5, "0%", "50%"},
      {"literal suffix", 87.5, "0\"점\"", "88점"},
      {"currency prefix", 5000, "\\₩#,##0", "₩5,000"},
      {"scientific", 12345, "0.00E+00", "1.23E+04"},
      {"no leading zero", 0.5, "#.00", ".50"},
      {"fraction shows in general form", 0.25, "# ?/?", "0.25"},
      {"unknown day past 9999", 3e6, "yyyy-mm-dd", "3000000"},
      {"negative date", -1, "yyyy-mm-dd", "-1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_number(c.value, "stored", c.code, false), c.shown);
  }
  // The text format "@" shows the stored text, not the value, so the leading zero survives.
  EXPECT_EQ(shown_number(12, "012", "@", false), "012");
  // With the 1904 date system day 0 is 1 January 1904. The same date has a count 1462 lower than
  // in the 1900 system: 40238 - 1462 = 38776 for 1 March 2010.
  EXPECT_EQ(shown_number(0, "0", "yyyy-mm-dd", true), "1904-01-01");
  EXPECT_EQ(shown_number(38776, "38776", "yyyy-mm-dd", true), "2010-03-01");
}

TEST(NumberFormatTest, ReadsStylesAndTheirBuiltInFormats) {
  // Only the entries of cellXfs may be counted: taking in the one under cellStyleXfs would give
  // six codes and shift the indexes. The third entry uses built-in format 14, the fourth names no
  // format, and the fifth names 200, which is not defined; the last two fall back to General.
  const CellFormats formats = read_cell_formats(
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0&quot;점&quot;\"/>"
      "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs><xf numFmtId=\"0\"/>"
      "<xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf/><xf numFmtId=\"200\"/></cellXfs>"
      "</styleSheet>",
      "<workbook><workbookPr date1904=\"true\"/></workbook>");
  ASSERT_EQ(formats.codes.size(), 5u);
  EXPECT_EQ(formats.codes[0], "General");
  // The quotes arrive as XML entities and must be decoded, or the literal suffix would not be seen
  // as quoted.
  EXPECT_EQ(formats.codes[1], "0.0\"점\"");
  EXPECT_EQ(formats.codes[2], "yyyy-mm-dd");
  EXPECT_EQ(formats.codes[3], "General");
  EXPECT_EQ(formats.codes[4], "General");
  EXPECT_TRUE(formats.date1904);
  // The style comes as the text of a cell's attribute, or null when the cell has none. Index 2
  // finds the third code; index 9 lies past the five codes and gives General, as null does.
  const std::string two = "2";
  const std::string nine = "9";
  EXPECT_EQ(style_format(formats, &two), "yyyy-mm-dd");
  EXPECT_EQ(style_format(formats, &nine), "General");
  EXPECT_EQ(style_format(formats, nullptr), "General");
  // Styles that cannot be parsed give an empty list of codes instead of a failure.
  EXPECT_TRUE(read_cell_formats("<broken", "").codes.empty());
}

// Reads a workbook saved by another program from the fixtures directory and returns its whole
// text; on failure the error is recorded and the empty text makes the caller's comparison fail
// too.
std::string peer_made_text(const char* name) {
  const std::string bytes = testing::read_file_bytes(std::filesystem::path(MIREUDAM_FIXTURES) /
                                                     "office/peer_made" / name);
  auto workbook = read_xlsx(bytes);
  EXPECT_TRUE(workbook.has_value()) << (workbook ? "" : workbook.error());
  return workbook ? workbook_text(*workbook) : "";
}

TEST(NumberFormatTest, WorkbookTextOfOtherProgramsShowsWhatTheyShow) {
  // The text has the sheet name in brackets, tabs between cells and one line per row, with no
  // break at the end. An empty last cell leaves no tab behind, as the final row shows.
  EXPECT_EQ(peer_made_text("openpyxl_numbers.xlsx"),
            "[값]\n"
            "입학일\t2010-03-01\n"
            "상담 일시\t2024-05-07 14:05:09\n"
            "시각\t08:30\n"
            "삼분의 일\t0.3333333333\n"
            "점수\t87.3\n"
            "금액\t1,234,567.89\n"
            "출석률\t95.5%\n"
            "학번\t20240101\n"
            "큰 수\t1.23456789E+19\n"
            "작은 수\t1.2345E-05\n"
            "합계");  // the formula without a saved result stays empty
  EXPECT_EQ(peer_made_text("libreoffice_numbers.xlsx"),
            "[값]\n"
            "입학일\t2010-03-01\n"
            "시각\t08:30\n"
            "삼분의 일\t0.3333333333\n"
            "출석률\t95.5%");
}

}  // namespace
}  // namespace mireudam::office
