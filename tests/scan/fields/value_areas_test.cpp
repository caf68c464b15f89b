// The areas around one label on hand-made ruling lines and words: the ruled row above and below
// it, the row below and its running-text test, the cells right of and below the label, and the
// line band with its value box before or after the label.
#include "scan/fields/value_areas.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace mireudam::scan {
namespace {

using ocr::Box;
using ocr::OcrWord;

// Runs scan_label_areas for one label on pages built from hand-placed words and ruling lines, and
// checks the fields and value boxes it yields. A Page holds both the input and the results: run()
// passes them all to the scan and returns the hit with its flags set. A label between two ruling
// lines gets row fields and cell boxes, and one without such a row falls back to a band across the
// page with a value box beside the label. The line built here is level, with the same position at
// both ends, and serves for horizontal and vertical rules alike.
RulingLine flat(float from, float to, float at) { return {from, to, at - 1, at + 3, at, at}; }

// Results stay in fields and boxes after a run, so a test that runs the same Page twice has to
// clear them in between.
struct Page {
  std::vector<TextLine> lines;
  std::vector<LabelHit> strong;
  RulingLines ruling;
  std::vector<RulingLine> long_lines;
  std::vector<std::size_t> text_lines;
  float width = 1000;
  float height = 1000;
  std::vector<PageField> fields;
  std::vector<ValueBox> boxes;

  // Takes the hit by value, so the scan sets in_ruled_row and presenter_line on a copy. Callers
  // must read the returned hit, not the one they passed in.
  LabelHit run(LabelHit hit) {
    LabelAreaPage page{lines, strong, ruling, long_lines, text_lines, width, height, fields, boxes};
    scan_label_areas(hit, page);
    return hit;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const PageField& field : fields) out.push_back(field.label);
    return out;
  }
  std::vector<ValuePlace> places() const {
    std::vector<ValuePlace> out;
    for (const ValueBox& box : boxes) out.push_back(box.place);
    return out;
  }
};

// line and first are indexes into Page::lines and into that line's words, and must point at the
// word the box describes. The defaults stand for the first word of the first line.
LabelHit hit_at(std::string text, std::string_view label, LabelKind kind, Box box,
                std::uint64_t line = 0, std::uint64_t first = 0) {
  LabelHit hit;
  hit.text = std::move(text);
  hit.label = label;
  hit.x = box.x;
  hit.y = box.y;
  hit.w = box.w;
  hit.h = box.h;
  hit.line = line;
  hit.first = first;
  hit.count = 1;
  hit.kind = kind;
  return hit;
}

// The label 이름 at (100, 100, 40, 20): the line above may lie in [40, 105], the one below in
// [115, 180].
LabelHit name_hit() { return hit_at("이름", "이름", LabelKind::Name, {100, 100, 40, 20}); }

// Each word is 50 wide and 20 high, so the default step of 60 leaves gaps of 10 and three words
// start at 200, 260 and 320.
TextLine words_at(float y, std::vector<std::string> texts, float x = 200, float step = 60) {
  TextLine line;
  for (std::string& text : texts) {
    line.words.push_back({std::move(text), x, y, 50, 20});
    x += step;
  }
  return line;
}

TEST(ValueAreasTest, TheRuledRowAndTheCellsAroundTheLabel) {
  // Two vertical rules at 200 and 300 close a cell to the right of the label, which ends at 140.
  // With only one of them there is no closed cell and so no value box.
  const std::vector<RulingLine> cell_rules = {flat(80, 130, 200), flat(80, 130, 300)};
  using P = ValuePlace;
  // A ruled row needs a line above and a line below the label. A line at 110 lies in neither
  // range, so that case has nothing above and falls back to the line band. The label's row is 50
  // tall: a next row of 125 is exactly 2.5 times that and still becomes a field, while one of 126
  // does not and yields a cell box below where vertical rules enclose it.
  struct Case {
    const char* name;
    std::vector<RulingLine> horizontal;
    std::vector<RulingLine> vertical;
    // Words that look like running text refuse an area: one word of five syllables or three words
    // of two syllables drop the row below, and two such words do not. Beside the label, three such
    // words drop the right-hand cell only when another ruled row follows underneath.
    std::vector<TextLine> more_lines;
    bool ruled;
    std::vector<std::string> fields;
    std::vector<ValuePlace> places;
  } const kCases[] = {
      {"a line exactly 3h above", {flat(0, 500, 40), flat(0, 500, 130)}, {}, {}, true,
       {"이름 row"}, {}},
      {"a line 0.25h below the top", {flat(0, 500, 105), flat(0, 500, 130)}, {}, {}, true,
       {"이름 row"}, {}},
      {"a line between 0.25h and 0.75h below the top", {flat(0, 500, 110), flat(0, 500, 130)},
       {}, {}, false, {"이름 line"}, {P::AfterLabel}},
      {"a row below more than 2.5 times as tall",
       {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 256)},
       {cell_rules[0], cell_rules[1], flat(80, 256, 50), flat(80, 256, 400)}, {}, true,
       {"이름 row"}, {P::CellRight, P::CellBelow}},
      {"a row below 2.5 times as tall", {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 255)},
       {}, {}, true, {"이름 row", "이름 row below"}, {}},
      {"a row below holding a word of five syllables",
       {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 180)}, {}, {words_at(145, {"가나다라마"})},
       true, {"이름 row"}, {}},
      {"a row below holding three words of two syllables",
       {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 180)}, {},
       {words_at(145, {"가나", "다라", "마바"})}, true, {"이름 row"}, {}},
      {"a row below holding two words of two syllables",
       {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 180)}, {},
       {words_at(145, {"가나", "다라"})}, true, {"이름 row", "이름 row below"}, {}},
      {"three two-syllable words beside the label and a row under it",
       {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 180)}, cell_rules,
       {words_at(100, {"가나", "다라", "마바"}, 320)}, true, {"이름 row", "이름 row below"}, {}},
      {"two two-syllable words beside the label", {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 180)},
       cell_rules, {words_at(100, {"가나", "다라"}, 320)}, true, {"이름 row", "이름 row below"},
       {P::CellRight}},
      {"the last row of a table", {flat(0, 500, 80), flat(0, 500, 130)}, cell_rules,
       {words_at(100, {"가나", "다라", "마바"}, 320)}, true, {"이름 row"}, {P::CellRight}},
      {"a single vertical line right of the label", {flat(0, 500, 80), flat(0, 500, 130)},
       {cell_rules[0]}, {}, true, {"이름 row"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.lines.push_back({{{"이름", 100, 100, 40, 20}}});
    for (const TextLine& line : c.more_lines) page.lines.push_back(line);
    page.ruling.horizontal = c.horizontal;
    page.ruling.vertical = c.vertical;
    const LabelHit hit = page.run(name_hit());
    EXPECT_EQ(hit.in_ruled_row, c.ruled);
    EXPECT_FALSE(hit.presenter_line);
    EXPECT_EQ(page.labels(), c.fields);
    EXPECT_EQ(page.places(), c.places);
    for (const ValueBox& box : page.boxes) {
      EXPECT_EQ(box.label, "이름");
      EXPECT_EQ(box.kind, LabelKind::Name);
      // The scan gets no picture here, so the boxes leave it with their ink still at 0.
      EXPECT_EQ(box.ink, 0u);
    }
  }
}

TEST(ValueAreasTest, RowFieldsAndCellBoxesFollowTheLines) {
  Page page;
  page.lines.push_back({{{"이름", 100, 100, 40, 20}}});
  page.ruling.horizontal = {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 256)};
  // The rules are given out of order, 300 before 200, to show that the neighbours are chosen by
  // position. Only the rules at 50 and 400 reach down to 256, so they alone bound the cell below.
  page.ruling.vertical = {flat(80, 130, 300), flat(80, 130, 200), flat(80, 256, 50),
                          flat(80, 256, 400)};
  page.run(name_hit());
  ASSERT_EQ(page.fields.size(), 1u);
  // The row between the lines at 80 and 130 is widened by 6 on every side: 74 to 136 in height and
  // -6 to 506 across. The left edge is not cut at the page's border.
  EXPECT_EQ(page.fields[0], (PageField{"이름 row", {-6, 74, 512, 62}, 50, 50}));
  ASSERT_EQ(page.boxes.size(), 2u);
  EXPECT_EQ(page.boxes[0].box, (Box{200, 80, 100, 50}));   // ordered by position
  EXPECT_EQ(page.boxes[1].box, (Box{50, 130, 350, 126}));  // the cell below

  // Equal lines above: the later one; equal lines below: the earlier one.
  Page above;
  above.lines = page.lines;
  above.ruling.horizontal = {flat(0, 500, 80), flat(50, 600, 80), flat(60, 550, 130)};
  above.run(name_hit());
  ASSERT_EQ(above.fields.size(), 1u);
  // The second line at 80 wins, and the width comes from the outermost ends of the two chosen
  // lines, 50 and 600, widened by 6 each way.
  EXPECT_EQ(above.fields[0].box, (Box{44, 74, 562, 62}));
  Page below;
  below.lines = page.lines;
  below.ruling.horizontal = {flat(60, 500, 80), flat(20, 550, 130), flat(10, 600, 130)};
  below.run(name_hit());
  ASSERT_EQ(below.fields.size(), 1u);
  // Here the outermost ends are both those of the first line at 130, 20 and 550, which become 14
  // and 556.
  EXPECT_EQ(below.fields[0].box, (Box{14, 74, 542, 62}));

  // The row below: from the row's bottom − 6 down past the next line.
  Page rows;
  rows.lines = page.lines;
  rows.ruling.horizontal = {flat(0, 500, 80), flat(0, 500, 130), flat(0, 500, 180)};
  rows.run(name_hit());
  ASSERT_EQ(rows.fields.size(), 2u);
  EXPECT_EQ(rows.fields[1], (PageField{"이름 row below", {-6, 124, 512, 62}, 0, 62}));
}

TEST(ValueAreasTest, WithoutARuledRowTheLineBandAndAValueBoxBeforeOrAfterTheLabel) {
  // The band between the text lines above (bottom 60) and below (top 150).
  Page band;
  band.lines = {words_at(40, {"가나다라"}), {{{"이름", 100, 100, 40, 20}}}, words_at(150, {"마바사아"})};
  // These are indexes into lines, naming the ones that hold real text. The label's own line, 1, is
  // not among them.
  band.text_lines = {0, 2};
  LabelHit hit = name_hit();
  hit.line = 1;
  band.run(hit);
  ASSERT_EQ(band.fields.size(), 1u);
  // Unlike a ruled row, the band is narrowed by 6 at each side: from 60 + 6 to 150 - 6, hence a
  // height of 78. It takes the full page width.
  EXPECT_EQ(band.fields[0], (PageField{"이름 line", {0, 66, 1000, 78}, 30, 40}));
  ASSERT_EQ(band.boxes.size(), 1u);
  EXPECT_EQ(band.boxes[0].place, ValuePlace::AfterLabel);
  // The box starts at the label's right edge and reaches from 14 above its top to 18 below its
  // bottom.
  EXPECT_EQ(band.boxes[0].box, (Box{140, 86, 350, 52}));
  // A long rule just above the label's line bounds the band instead.
  band.fields.clear();
  band.boxes.clear();
  band.long_lines = {flat(0, 900, 70)};
  band.run(hit);
  // The rule at 70 lies nearer than the text ending at 60, so the band starts at 70 + 6.
  EXPECT_EQ(band.fields[0].box.y, 76);
  // Nothing above or below: two and four label heights, clamped to the page.
  Page alone;
  alone.lines = {{{{"이름", 100, 20, 40, 20}}}};
  alone.run(hit_at("이름", "이름", LabelKind::Name, {100, 20, 40, 20}));
  // Two label heights above the top would be -20, which is cut to 0. Four below the bottom of 40
  // give 120.
  EXPECT_EQ(alone.fields[0].box, (Box{0, 0, 1000, 120}));

  // The label is the last word, at x = 400, and its value box lies before it. The box starts at
  // the right edge of the word with the bracket, 150, or at 250 when a strong hit ends closer to
  // the label.
  const std::vector<std::string> form = {"제출", "(가", "빈칸", "칸", ")번"};
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::uint64_t first;
    std::vector<LabelHit> strong;
    // The page's right edge cuts the box: at a width of 460 only 10 remain after the label's end
    // at 450.
    float width;
    ValuePlace place;
    Box box;
  } const kCases[] = {
      {"after a word holding (", form, 4, {}, 1000, ValuePlace::BeforeLabel, {150, 86, 250, 52}},
      {"after the last word of a strong hit", form, 4,
       {hit_at("빈칸", "이름", LabelKind::Name, {200, 100, 50, 20}, 0, 2)}, 1000,
       ValuePlace::BeforeLabel, {250, 86, 150, 52}},
      {"no ( on the line", {"제출", "빈칸", ")번"}, 2, {}, 1000, ValuePlace::BeforeLabel,
       {200, 86, 200, 52}},
      {"as the first word of its line", {")번", "가"}, 0, {}, 1000, ValuePlace::AfterLabel,
       {450, 86, 350, 52}},
      {"near the right edge", {")번"}, 0, {}, 460, ValuePlace::AfterLabel, {450, 86, 10, 52}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.width = c.width;
    TextLine line;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      // Puts the label's word at x = 400 in every case. Three words with first = 2, for example,
      // stand at 200, 300 and 400.
      const float x = c.words.size() == 5 ? 100.0f * static_cast<float>(i)
                                          : 400.0f - 100.0f * static_cast<float>(c.first) +
                                                100.0f * static_cast<float>(i);
      line.words.push_back({c.words[i], x, 100, 50, 20});
    }
    const float x = line.words[c.first].x;
    page.lines = {line};
    page.strong = c.strong;
    page.run(hit_at(")번", "번", LabelKind::Number, {x, 100, 50, 20}, 0, c.first));
    ASSERT_EQ(page.boxes.size(), 1u);
    EXPECT_EQ(page.boxes[0].place, c.place);
    EXPECT_EQ(page.boxes[0].box, c.box);
  }

  // After the label: up to the next strong hit on the line − 8.
  Page next;
  next.lines = {words_at(100, {"이름", "가", "번호"}, 100, 150)};
  next.strong = {hit_at("번호", "번호", LabelKind::Number, {400, 100, 50, 20}, 0, 2)};
  next.run(hit_at("이름", "이름", LabelKind::Name, {100, 100, 50, 20}));
  // The next strong hit starts at 400, so the box ends at 392 and is 242 wide. The plain word at
  // 250 does not stop it.
  EXPECT_EQ(next.boxes[0].box, (Box{150, 86, 242, 52}));
}

TEST(ValueAreasTest, OnlyANameLabelSitsOnAPresenterLine) {
  struct Case {
    const char* name;
    std::vector<std::string> line;
    LabelKind kind;
    bool presenter;
  } const kCases[] = {
      {"발표자 as a word", {"이름", "발표자"}, LabelKind::Name, true},
      {"평가대상 split in two", {"이름", "평가", "대상"}, LabelKind::Name, true},
      {"응시자 with punctuation", {"(응시자)", "이름"}, LabelKind::Name, true},
      {"a number label", {"번호", "발표자"}, LabelKind::Number, false},
      {"no presenter word", {"이름", "발표"}, LabelKind::Name, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.lines = {words_at(100, c.line, 100)};
    // The text stays 이름 even in the number case, so it is the kind alone that keeps that hit off a
    // presenter line.
    const LabelHit hit = page.run(hit_at("이름", "이름", c.kind, {100, 100, 50, 20}));
    EXPECT_EQ(hit.presenter_line, c.presenter);
    ASSERT_EQ(page.boxes.size(), 1u);
    // The flag must reach the value box as well as the hit, since the box is stored on its own in
    // the page's results.
    EXPECT_EQ(page.boxes[0].presenter_line, c.presenter);
  }
}

}  // namespace
}  // namespace mireudam::scan
