// A class sheet read one name cell per table row: a drawn table under a name label read through
// the page field scan, and hand-made rules for the borders, separators and the rows skipped or
// ending the table; the page's fields replaced by the cells.
#include "scan/rows/table_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/fields/page_field_scan.h"
#include "scan/fields/ruling_lines.h"
#include "support/synthetic_page.h"

namespace mireudam::scan {
namespace {

using ocr::Box;
using ocr::OcrWord;

// Rows without a name stay in the list as empty texts, so a position here is a row number.
std::vector<std::string> texts_of(const std::vector<NameCell>& cells) {
  std::vector<std::string> out;
  for (const NameCell& cell : cells) out.push_back(cell.text);
  return out;
}

TEST(TableRowsTest, ADrawnTableOfFiveRowsUnderANameLabel) {
  test::SyntheticPage page(1000, 1200);
  // Seven rules from 100 to 460 make six rows. The label takes the first, which leaves five to be
  // read.
  for (int y = 100; y <= 460; y += 60) page.horizontal_rule(100, y, 402);
  for (const int x : {100, 500}) page.vertical_rule(x, 100, 362);
  // Parts the name column, x 100 to 300, from the one beside it.
  page.vertical_rule(300, 100, 362);
  page.word("이름", {150, 115, 60, 30});
  page.word("홍길동", {140, 175, 90, 30});
  page.word("김민준", {140, 235, 90, 30});
  page.word("박서연", {140, 355, 90, 30});  // the fourth row; the third holds nothing
  page.word("이서준", {140, 415, 90, 30});
  page.word("비고", {350, 235, 60, 30});    // in the next column
  const PageFieldScan scan = page_field_scan(page.words(), half_gray_image(page.picture()), 1000,
                                             1200, true);
  const std::vector<NameCell> rows = find_table_rows(scan, page.words());
  // 비고 stands at the same height as 김민준 but beyond the rule at 300, so it joins no cell. The empty
  // third row still gives a cell.
  EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"홍길동", "김민준", "", "박서연", "이서준"}));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(rows[i].box.x, 102, 2);
    EXPECT_NEAR(rows[i].box.x + rows[i].box.w, 296, 2);
    // Each cell starts just inside its upper rule: about 162 for the first, 342 for the fourth.
    EXPECT_NEAR(rows[i].box.y, 162 + 60 * static_cast<float>(i), 2);
  }
}

// Serves both directions: in the horizontal list `from` and `to` are x values and `at` is a
// height, in the vertical list it is the other way round.
RulingLine flat(float from, float to, float at) { return {from, to, at - 1, at + 3, at, at}; }

// The label covers x 150 to 210 and y 115 to 145 by default. The limits in the tests below are
// measured against its width of 60 and height of 30.
LabelHit name_label(LabelKind kind = LabelKind::Name, float x = 150) {
  LabelHit hit;
  hit.text = "이름";
  hit.label = "이름";
  hit.x = x;
  hit.y = 115;
  hit.w = 60;
  hit.h = 30;
  hit.kind = kind;
  hit.in_ruled_row = true;
  return hit;
}

// A column between x 100 and 300 with row separators at `rows`, the left border from y 100 to
// `left_end`; a name in the middle of every row listed in `named`.
struct Table {
  PageFieldScan scan;
  std::vector<OcrWord> words;

  Table(const std::vector<float>& rows, const std::vector<std::string>& names, float left_end = 1000,
        float left = 100, float right = 300) {
    scan.labels = {name_label()};
    for (const float y : rows) scan.lines.horizontal.push_back(flat(left, right, y));
    // `left_end` shortens only the left border; the right one runs down to 1000 in every table.
    scan.lines.vertical = {flat(100, left_end, left), flat(100, 1000, right)};
    // Name i goes between rules i and i + 1, so there is one name fewer than rules and surplus
    // names are dropped. An empty name still adds a word, with no text.
    for (std::size_t i = 0; i < names.size() && i + 1 < rows.size(); ++i) {
      const float middle = (rows[i] + rows[i + 1]) / 2;
      words.push_back({names[i], left + 20, middle - 10, 60, 20});
    }
  }
};

// With a label height of 30, the row from 220 to 244 is 24 high, or 0.8 heights, and the one from
// 220 to 640 is 420, or 14 heights; both are skipped and the row after them is still read. The
// left border ending at 300 reaches the second row's middle at 250 but not the third's at 310, so
// reading stops there.
TEST(TableRowsTest, SeparatorsRowsAndTheEndOfTheTable) {
  const std::vector<std::string> five = {"가나", "다라", "마바", "사아", "자차"};
  // The last three cases give no rows at all. In the first only 가나 has two syllables, while two
  // such names are enough elsewhere. A column from 150 to 208 is 58 wide, less than the label's
  // 60, and one from 100 to 900 is 800 wide, more than 12 × 60 = 720.
  struct Case {
    const char* name;
    Table table;
    std::vector<std::string> texts;
  } const kCases[] = {
      {"five rows", Table({160, 220, 280, 340, 400, 460}, five), five},
      {"two rules 5 pixels apart are one separator",
       Table({160, 165, 220, 280}, {"", "다라", "마바"}), {"다라", "마바"}},
      {"a row of 0.8 label heights is skipped",
       Table({160, 220, 244, 300}, {"가나", "", "마바"}), {"가나", "마바"}},
      {"a row of 14 label heights is skipped", Table({160, 220, 640, 700}, {"가나", "", "마바"}),
       {"가나", "마바"}},
      {"a left rule missing at a row's middle ends the table",
       Table({160, 220, 280, 340}, {"가나", "다라", "마바"}, 300), {"가나", "다라"}},
      {"separators above the label's upper part are left out",
       Table({100, 133, 160, 220, 280}, {"", "", "가나", "다라"}), {"가나", "다라"}},
      {"one name of two syllables", Table({160, 220, 280, 340}, {"가나", "다", ""}), {}},
      {"a column narrower than the label", Table({160, 220, 280}, {"가나", "다라"}, 1000, 150, 208),
       {}},
      {"a column wider than 12 label widths",
       Table({160, 220, 280}, {"가나", "다라"}, 1000, 100, 900), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts_of(find_table_rows(c.table.scan, c.table.words)), c.texts);
  }

  // The cell box keeps 3 pixels inside the rules; its text is every Hangul key centred in it.
  Table table({160, 220, 280}, {"가나", "다라"});
  // Centred at (210, 180), inside the first cell and to the right of 가나. Only its Hangul part is
  // added to the text.
  table.words.push_back({"(a)바", 200, 170, 20, 20});
  const std::vector<NameCell> rows = find_table_rows(table.scan, table.words);
  ASSERT_EQ(rows.size(), 2u);
  // The cell between x 100 and 300 and y 160 and 220 loses 3 pixels on each side: 200 - 6 = 194
  // and 60 - 6 = 54.
  EXPECT_EQ(rows[0], (NameCell{"가나바", {103, 163, 194, 54}}));
}

TEST(TableRowsTest, OnlyANameLabelInARuledRowOffPresenterLinesIsTried) {
  // The rules and words would give two rows, so an empty result is due to the label alone.
  const Table table({160, 220, 280}, {"가나", "다라"});
  struct Case {
    const char* name;
    LabelHit hit;
  };
  LabelHit number = name_label(LabelKind::Number);
  LabelHit loose = name_label();
  loose.in_ruled_row = false;
  LabelHit presenter = name_label();
  presenter.presenter_line = true;
  for (const Case& c : {Case{"a number label", number}, Case{"not in a ruled row", loose},
                        Case{"on a presenter line", presenter}}) {
    SCOPED_TRACE(c.name);
    PageFieldScan scan = table.scan;
    scan.labels = {c.hit};
    EXPECT_TRUE(find_table_rows(scan, table.words).empty());
    // A later name label that fits is tried.
    scan.labels.push_back(name_label());
    // The refused label stays first in the list and doesn't end the search.
    EXPECT_EQ(find_table_rows(scan, table.words).size(), 2u);
  }
  // A first label whose column holds one name: the next name label's column is read.
  Table two({160, 220, 280, 340}, {"가나", "다", ""});
  // The second label starts at x 650, between the borders at 600 and 800 added below.
  two.scan.labels.push_back(name_label(LabelKind::Name, 650));
  two.scan.lines.vertical.push_back(flat(100, 1000, 600));
  two.scan.lines.vertical.push_back(flat(100, 1000, 800));
  // Three rules close two rows, each filled by one of the names that follow.
  for (const float y : {160.0f, 220.0f, 280.0f}) two.scan.lines.horizontal.push_back(flat(600, 800, y));
  two.words.push_back({"마바", 650, 180, 60, 20});
  two.words.push_back({"사아", 650, 240, 60, 20});
  EXPECT_EQ(texts_of(find_table_rows(two.scan, two.words)),
            (std::vector<std::string>{"마바", "사아"}));
}

// Only rules that cross the label's centre height count, so the one at x 50, which starts at y
// 200, is left out. Those at 152 and 208 lie 2 pixels inside the label's edges at 150 and 210 and
// still count as borders.
TEST(TableRowsTest, ColumnBordersLieBesideTheLabel) {
  const std::vector<RulingLine> vertical = {flat(100, 200, 100), flat(100, 200, 152),
                                            flat(100, 200, 208), flat(100, 200, 400),
                                            flat(200, 300, 50)};
  const Box label{150, 115, 60, 30};  // centre height 130
  EXPECT_EQ(column_border_xs(vertical, label, BorderSide::Left), (std::vector<float>{100, 152}));
  EXPECT_EQ(column_border_xs(vertical, label, BorderSide::Right), (std::vector<float>{208, 400}));
  EXPECT_TRUE(column_border_xs({}, label, BorderSide::Left).empty());
}

TEST(TableRowsTest, AClassTableReplacesThePagesFields) {
  PageFieldScan scan;
  scan.fields = {{"이름 row grown", {0, 0, 10, 10}, 5, 5}, {"top blob", {1, 1, 2, 2}, 0, 0}};
  // The boxes are set beforehand, so finding them empty afterwards shows that they were cleared.
  scan.name_box = ValueBox{};
  scan.alt_name_box = ValueBox{};
  scan.number_box = ValueBox{};
  scan.has_student_label = true;
  const std::vector<NameCell> cells = {{"가나", {1, 2, 3, 4}}, {"", {5, 6, 7, 8}}};
  class_table_name_field(scan, cells);
  // The earlier fields are dropped, not added to, and a cell without text becomes a field like the
  // others.
  EXPECT_EQ(scan.fields, (std::vector<PageField>{{"class table name cell", {1, 2, 3, 4}, 0, 0},
                                                 {"class table name cell", {5, 6, 7, 8}, 0, 0}}));
  EXPECT_FALSE(scan.name_box || scan.alt_name_box || scan.number_box);
  EXPECT_FALSE(scan.has_student_label);
}

}  // namespace
}  // namespace mireudam::scan
