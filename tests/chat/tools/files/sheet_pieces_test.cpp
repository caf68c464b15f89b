// The spreadsheet pieces and file basics over tables read from CSV text: header words, the row
// test, column shapes and kinds, the header row given or found, the filled-cell count, the pieces
// of an edit (sort keys, the action test, the section sentence) and an edited table's bytes.
#include "chat/tools/files/sheet_pieces.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/files/file_basics.h"
#include "office/xlsx/xlsx_writers.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// Quotes a cell that holds a comma, a quote or a line feed, doubling inner quotes: a"b becomes
// "a""b". Other cells pass unchanged, so ordinary test tables stay plain CSV.
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Goes through real CSV parsing instead of building a table by hand, so the tests see cells as an
// opened file would give them. Rows may differ in length, and an empty list gives an empty CSV.
office::OpenedTable table_of(const std::vector<std::vector<std::string>>& rows) {
  std::string csv;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) csv += ',';
      csv += csv_cell(row[i]);
    }
    csv += '\n';
  }
  auto table = office::OpenedTable::open_csv(csv);
  EXPECT_TRUE(table) << table.error();
  return std::move(*table);
}

TEST(SheetPiecesTest, RecognisesNameAndNumberHeaders) {
  struct Case {
    std::string head;
    bool name;
    bool number;
  };
  // Spaces and line breaks are ignored, even inside a word, as in "번 호". Two characters before 이름
  // still pass ("ab이름") but four do not ("보호자의이름"), and an added parenthesis spoils both kinds of
  // header.
  const std::vector<Case> cases = {
      {" 이름 ", true, false},        {"이름\n", true, false},     {"학생이름", true, false},
      {"학생 성명", true, false},     {"학생명", true, false},     {"성명", true, false},
      {"학생", true, false},          {"ab이름", true, false},     {"보호자의이름", false, false},
      {"보호자성명", false, false},   {"이름(한글)", false, false}, {"명", false, false},
      {"번", false, true},            {"번 호", false, true},      {"출석번호", false, true},
      {"학번", false, false},         {"출석 번호 (1~30)", false, false},
  };
  for (const Case& c : cases) {
    // The head sits in column 2 behind a filler, so the arguments 1, 2 mean row 1, column 2, both
    // counted from one.
    const office::OpenedTable table = table_of({{"x", c.head}, {"1", "2"}});
    EXPECT_EQ(is_name_header(table, 1, 2), c.name) << c.head;
    EXPECT_EQ(is_number_header(table, 1, 2), c.number) << c.head;
  }
}

TEST(SheetPiecesTest, RowsColumnsAndTheirShapes) {
  // With 28 columns the last one is AB: 26 single letters, then AA and AB. Its 60-letter head
  // shows the cut to 40.
  std::vector<std::string> head(28, "h");
  head[27] = std::string(60, 'z');
  std::vector<std::string> spaces(28, "  ");
  std::vector<std::string> last_only(28, "");
  last_only[27] = "v";
  const office::OpenedTable table = table_of({head, spaces, last_only});
  // Cells holding only spaces count as empty, one value in the last column is enough for a row,
  // and row 4, past the end, answers false instead of failing.
  EXPECT_FALSE(row_has_values(table, 2));
  EXPECT_TRUE(row_has_values(table, 3));
  EXPECT_FALSE(row_has_values(table, 4));
  json shapes = json::array();
  // Both calls append to the same array, so the expected JSON holds AB before A.
  column_shapes_json(table, 1, 28, shapes);
  column_shapes_json(table, 1, 1, shapes);
  EXPECT_EQ(shapes, json::parse(R"([{"col":"AB","head":")" + std::string(40, 'z') +
                                R"(","type":"text"},{"col":"A","head":"h","type":"empty"}])"));
}

TEST(SheetPiecesTest, ColumnKindsFromTheCellsBelowTheHeader) {
  // Blank cells do not influence the kind. Column 1 stays a number with "1,200", "3.5" and "-2e3";
  // column 2 is mixed because a word stands beside a number; in column 4 neither a lone dash nor
  // "1e3x" counts as a number. Column 5 lies outside the table.
  const office::OpenedTable table = table_of({{"점수", "비고", "빈칸", "글"},
                                              {"1,200", "1,200", " ", "가"},
                                              {"", "없음", "", "-"},
                                              {"3.5", "", "", "1e3x"},
                                              {"-2e3", "", "", ""}});
  EXPECT_EQ(column_kind(table, 1, 1), "number");
  EXPECT_EQ(column_kind(table, 1, 2), "mixed");
  EXPECT_EQ(column_kind(table, 1, 3), "empty");
  EXPECT_EQ(column_kind(table, 1, 4), "text");
  EXPECT_EQ(column_kind(table, 1, 5), "empty");
  // Below a header row past the table nothing is counted.
  EXPECT_EQ(column_kind(table, 9, 1), "empty");
}

TEST(SheetPiecesTest, TheHeaderRowGivenOrFound) {
  struct Given {
    json value;
    std::optional<std::uint32_t> row;
  };
  // A fractional JSON number is refused even when whole, like 2.0. Strings may have outer spaces,
  // a plus sign or leading zeros. The upper bound is 4294967295, the largest 32-bit value; one
  // more is refused rather than wrapped to 0. The pair 3 and json::parse("3") covers the library's
  // signed and unsigned integers.
  const std::vector<Given> given = {
      {0, std::nullopt},           {-1, std::nullopt},           {2.5, std::nullopt},
      {json::parse("2.0"), std::nullopt}, {"2.0", std::nullopt}, {"2.5", std::nullopt},
      {"3a", std::nullopt},        {"", std::nullopt},           {true, std::nullopt},
      {4294967296LL, std::nullopt}, {"4294967296", std::nullopt}, {"-3", std::nullopt},
      {3, 3u},                     {json::parse("3"), 3u},       {"+3", 3u},
      {" 3 ", 3u},                 {4294967295LL, 4294967295u}, {"0003", 3u},
  };
  for (const Given& g : given) EXPECT_EQ(header_row_number(&g.value), g.row) << g.value.dump();
  // A null pointer stands for an argument that was not given.
  EXPECT_EQ(header_row_number(nullptr), std::nullopt);

  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  // The title fills one cell, the header five, and the six data rows five each, so the header is
  // the first of several equally full rows and row 2 is expected.
  std::vector<std::vector<std::string>> titled = {{"2학년 3반 명단"},
                                                  {"번호", "이름", "국어", "수학", "영어"}};
  for (int i = 0; i < 6; ++i) titled.push_back(five);
  const office::OpenedTable filled = table_of(titled);
  EXPECT_EQ(detect_header_row(filled), 2u);
  EXPECT_EQ(count_filled_cells(filled, 1), 1u);
  EXPECT_EQ(count_filled_cells(filled, 2), 5u);

  // Row 2 again has five filled cells, but an empty row and one-cell rows follow instead of full
  // ones, and row 1 is expected: being the fullest row is not enough.
  std::vector<std::vector<std::string>> gap = {{"2학년 3반 명단"},
                                               {"번호", "이름", "국어", "수학", "영어"},
                                               {""}};
  for (int i = 0; i < 5; ++i) gap.push_back({"x"});
  EXPECT_EQ(detect_header_row(table_of(gap)), 1u);
  // An empty table still answers row 1, so callers get a usable one-based number.
  EXPECT_EQ(detect_header_row(table_of({})), 1u);
  // The last row may be the header; an equal count later does not replace the first.
  EXPECT_EQ(detect_header_row(table_of({{"a"}, {"b", "c"}})), 2u);
  EXPECT_EQ(detect_header_row(table_of({{"a", "b"}, {"c", "d"}, {"e", "f"}})), 1u);
}

TEST(SheetPiecesTest, ThePiecesOfAnEdit) {
  // Rows count from one, so row 1 reads keys[0]. Row 0 and rows past the end give an empty key,
  // the same as a row whose key is empty.
  const std::vector<std::string> keys = {"10", "", "가"};
  EXPECT_EQ(row_key_at(keys, 1), "10");
  EXPECT_EQ(row_key_at(keys, 3), "가");
  EXPECT_EQ(row_key_at(keys, 4), "");
  EXPECT_EQ(row_key_at(keys, 0), "");

  struct Case {
    const char* actions;
    std::size_t n;
    // With 20, an entry whose do is not exactly fill_record makes this true: a missing do, a bare
    // string or a leading space is enough. With 0 or 1 other actions do not matter, and an empty
    // array or a non-array is false.
    bool non_fill;
  } const kCases[] = {
      {R"([{"do":"sort"}])", 0, false},
      {R"([{"do":"sort"}])", 20, true},
      {R"([{"do":"fill_record"},{"do":"fill_record"}])", 20, false},
      {R"([{"do":"fill_record"},{"do":"set"}])", 1, false},
      {R"([{"do":"fill_record"},{"section":"behavior"}])", 20, true},
      {R"([{"do":"fill_record"},"fill_record"])", 20, true},
      {R"([{"do":" fill_record"}])", 20, true},
      {R"([])", 20, false},
      {R"({"do":"sort"})", 20, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(has_non_fill_record_action(json::parse(c.actions), c.n), c.non_fill)
        << c.actions << " " << c.n;
  }

  EXPECT_EQ(section_choice_message({"behavior", "autonomy", "career", "club"}),
            "section은 behavior·autonomy·career·club 중 하나입니다.");
  EXPECT_EQ(section_choice_message({"subject_detail"}), "section은 subject_detail 중 하나입니다.");
}

TEST(SheetPiecesTest, AnEditedTableAsFileBytesAndText) {
  office::OpenedTable csv = table_of({{"이름", "점수"}, {"가", "1"}});
  // Column 3 lies beyond the existing cells, so the row grows while the header keeps two fields.
  // The trailing space shows the difference between the outputs: the bytes keep it, the text drops
  // it.
  csv.set_cell(2, 3, "메모 ", false);
  auto saved = save_edited_table(csv);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->bytes, "\xEF\xBB\xBF이름,점수\r\n가,1,메모 \r\n");
  EXPECT_EQ(saved->text, "이름\t점수\n가\t1\t메모");

  auto bytes = office::build_simple_xlsx({{"이름", "점수"}, {"가", "1"}});
  ASSERT_TRUE(bytes);
  auto workbook = office::OpenedTable::open_workbook(*bytes, "");
  ASSERT_TRUE(workbook);
  workbook->set_cell(2, 2, "5", true);
  auto written = save_edited_table(*workbook);
  ASSERT_TRUE(written) << written.error();
  // Reopening the written bytes shows that the edit reached the file and not just the table in
  // memory.
  auto reread = office::OpenedTable::open_workbook(written->bytes, "");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->cell_text(2, 2), "5");
  EXPECT_NE(written->text.find("가\t5"), std::string::npos) << written->text;
}

}  // namespace
}  // namespace mireudam::chat::tools
