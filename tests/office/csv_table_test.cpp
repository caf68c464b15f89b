/*
 * Checks reading CSV bytes into rows, writing them back as CSV or tab-separated text, and making
 * rows out of free text. read_csv settles the encoding and the delimiter before it splits the
 * cells, and CsvTable carries both findings along with the rows. The CSV writer follows the
 * table's delimiter but gives UTF-8 with a byte order mark and CR LF line ends, whatever the
 * source looked like.
 */
#include "office/table/internal/csv_table.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "office/office_errors.h"
#include "office/table/text_rows.h"

namespace mireudam::office {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The code page 949 bytes of a UTF-8 text, made with the C library's converter.
std::string to_cp949(const std::string& text) {
  iconv_t converter = iconv_open("CP949", "UTF-8");
  // Ample room for the result; iconv lowers out_left as it writes, and the unused end is cut off
  // below.
  std::string out(text.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  // iconv returns this value when it fails, so a test text with no form in the code page shows up
  // here.
  EXPECT_NE(iconv(converter, &in, &in_left, &next, &out_left), static_cast<std::size_t>(-1));
  iconv_close(converter);
  out.resize(out.size() - out_left);
  return out;
}

TEST(CsvTableTest, DecodesUtf8AndCodePage949) {
  auto marked = read_csv("\xEF\xBB\xBF이름,점수\r\n가,1\r\n");
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(marked->rows, (Rows{{"이름", "점수"}, {"가", "1"}}));
  EXPECT_FALSE(marked->from_cp949);
  EXPECT_EQ(write_csv_text(*marked), "\xEF\xBB\xBF이름,점수\r\n가,1\r\n");

  const std::string korean = to_cp949("이름,점수\n똠방각하,€\n");
  // The second byte is the ASCII letter c, so the decoder has to take both bytes together.
  EXPECT_NE(korean.find("\x8C\x63"), std::string::npos);  // "똠" lies in the extension
  auto converted = read_csv(korean);
  ASSERT_TRUE(converted.has_value());
  EXPECT_TRUE(converted->from_cp949);
  EXPECT_EQ(converted->rows, (Rows{{"이름", "점수"}, {"똠방각하", "€"}}));
  EXPECT_EQ(write_csv_text(*converted), "\xEF\xBB\xBF이름,점수\r\n똠방각하,€\r\n");

  // C9 A1 alone would be UTF-8: the Korean text before it sends the file down the code page road.
  for (const std::string& bad :
       {std::string("a,\x80"), std::string("a,\xFF"), to_cp949("가,") + "\xC9\xA1",
        to_cp949("가,") + "\xFE\xA1", to_cp949("가나") + "\xB0", "가,나\n" + to_cp949("다,라")}) {
    SCOPED_TRACE(bad);
    const auto table = read_csv(bad);
    // One bad sequence refuses the whole file. The last case starts with a valid UTF-8 line, but
    // the bytes after it fit only the code page, and the two are not mixed.
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error(), "이 CSV 파일의 글자를 읽지 못했어요.");
  }
}

TEST(CsvTableTest, RefusesHugeTablesBeforeBuildingRows) {
  // Five million commas are few bytes but 5,000,001 empty cells, each of which would become a
  // string; four million, further down, must still pass.
  EXPECT_EQ(read_csv(std::string(5'000'000, ',')).error(), kTooLargeSentence);
  EXPECT_EQ(read_csv(std::string(kMaxCsvBytes + 1, 'a')).error(), kTooLargeSentence);
  EXPECT_TRUE(read_csv(std::string(4'000'000, ',')).has_value());
}

TEST(CsvTableTest, DelimiterAndSplitting) {
  struct Case {
    const char* name;
    std::string text;
    char delimiter;
    Rows rows;
  };
  // The first line alone picks the delimiter. With one of each, semicolon and tab win over comma,
  // while two commas beat one tab. Empty text gives no rows, but an empty line between others
  // gives a row with one empty cell.
  const Case kCases[] = {
      {"comma and semicolon", "a,b;c", ';', {{"a,b", "c"}}},
      {"tab and comma", "a\tb,c", '\t', {{"a", "b,c"}}},
      {"two commas and a tab", "a,b,c\td", ',', {{"a", "b", "c\td"}}},
      {"none", "abc", ',', {{"abc"}}},
      {"empty", "", ',', {}},
      {"first line only", "a;b\nc,d,e", ';', {{"a", "b"}, {"c,d,e"}}},
      {"quoted delimiter", "\"a,b\",c", ',', {{"a,b", "c"}}},
      {"doubled quote", "\"say \"\"hi\"\"\",x", ',', {{"say \"hi\"", "x"}}},
      {"text after the closing quote", "\"ab\"cd,e", ',', {{"abcd", "e"}}},
      {"quote inside a cell", "ab\"c,d", ',', {{"ab\"c", "d"}}},
      {"line breaks in quotes", "\"a\r\nb\",c\n", ',', {{"a\r\nb", "c"}}},
      {"CR LF like LF", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}},
      {"no final line break", "a,b\nc,d", ',', {{"a", "b"}, {"c", "d"}}},
      {"empty line between", "a,b\n\nc,d\n", ',', {{"a", "b"}, {""}, {"c", "d"}}},
      {"unfinished quotes", "a,\"b\nc", ',', {{"a", "b\nc"}}},
      {"trailing delimiter", "a,\n", ',', {{"a", ""}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto table = read_csv(c.text);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->delimiter, c.delimiter);
    EXPECT_EQ(table->rows, c.rows);
  }
}

TEST(CsvTableTest, WritingAndTextForms) {
  CsvTable table;
  table.rows = {{" a ", "b;c", "d,e", "q\"q", "line\nbreak", "cr\r"}, {"x", "", ""}};
  // A cell is quoted only if it holds the delimiter, a quote, a line feed or a carriage return.
  // With commas that is "d,e" and not b;c; the semicolon set below reverses the two.
  EXPECT_EQ(write_csv_text(table),
            "\xEF\xBB\xBF a ,b;c,\"d,e\",\"q\"\"q\",\"line\nbreak\",\"cr\r\"\r\nx,,\r\n");
  table.delimiter = ';';
  // Skips the three bytes of the byte order mark.
  EXPECT_EQ(write_csv_text(table).substr(3, 12), " a ;\"b;c\";d,");
  // This form has no quoting, and the empty cells at the end of the second row leave no tabs
  // behind.
  EXPECT_EQ(rows_to_tsv(table), " a \tb;c\td,e\tq\"q\tline\nbreak\tcr\nx");
  EXPECT_EQ(write_csv_text(CsvTable{}), "\xEF\xBB\xBF");
  EXPECT_EQ(rows_to_tsv(CsvTable{}), "");
  auto again = read_csv(write_csv_text(table));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->rows, table.rows);
}

TEST(TextRowsTest, FreeTextToRows) {
  EXPECT_EQ(text_to_rows("| 이름 | 점수 |\n|---|:-:|\n| 가 | 1 |\r\n|나|2|"),
            (Rows{{"이름", "점수"}, {"가", "1"}, {"나", "2"}}));
  // Unlike read_csv, free text has its cells trimmed, its empty lines skipped and its quotes kept
  // as ordinary characters. The comma at the end still makes an empty cell.
  EXPECT_EQ(text_to_rows(" a , b ,\n\n c,\"d\" "), (Rows{{"a", "b", ""}, {"c", "\"d\""}}));
  EXPECT_EQ(text_to_rows("a\tb,c\nd"), (Rows{{"a", "b,c"}, {"d"}}));
  // A single line without pipes keeps the text from being taken as a Markdown table, so the pipes
  // stay in the cell and commas split the lines.
  EXPECT_EQ(text_to_rows("| a | b |\nc,d"), (Rows{{"| a | b |"}, {"c", "d"}}));
  EXPECT_EQ(text_to_rows("  \n "), Rows{});
  EXPECT_EQ(text_to_rows("|a|\n|---|"), (Rows{{"a"}}));
  // The separator row and the line without pipes drop out. Doubled pipes at the ends add no cells,
  // but the doubled pipe in the middle leaves an empty one.
  EXPECT_EQ(markdown_table_rows({"| - |", "x", "|| a || b ||"}), (Rows{{"a", "", "b"}}));
}

}  // namespace
}  // namespace mireudam::office
