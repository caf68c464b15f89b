// The page field scan of drawn form pages: a ruled header with handwriting in its cells, the same
// header on a presenter's line, merging and growing fields, top blobs and top texts, the choice of
// the name and number boxes, and pages with nothing on them.
#include "scan/fields/page_field_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scan/fields/page_ink.h"
#include "scan/fields/ruling_lines.h"
#include "support/synthetic_page.h"

namespace mireudam::scan {
namespace {

using ocr::Box;
using ocr::OcrWord;
using test::SyntheticPage;

std::vector<std::string> labels_of(const std::vector<PageField>& fields) {
  std::vector<std::string> out;
  for (const PageField& field : fields) out.push_back(field.label);
  return out;
}

PageFieldScan scan_of(const SyntheticPage& page, float width = 0) {
  const ocr::RgbPicture& picture = page.picture();
  return page_field_scan(page.words(), half_gray_image(picture),
                         width > 0 ? width : static_cast<float>(picture.width),
                         static_cast<float>(picture.height), true);
}

const Box kNameStrokes{270, 112, 300, 36};
const Box kNumberStrokes{770, 112, 300, 36};

// One ruled row from y 100 to 160 across x 100 to 1100 with cells split at 250, 600 and 750, a
// tall empty row below it down to 400, and the labels in the first and third cells.
SyntheticPage ruled_header(const std::vector<std::pair<std::string, Box>>& words) {
  SyntheticPage page(1200, 800);
  for (const int y : {100, 160, 400}) page.horizontal_rule(100, y, 1000);
  page.vertical_rule(100, 100, 302);
  page.vertical_rule(1100, 100, 302);
  for (const int x : {250, 600, 750}) page.vertical_rule(x, 100, 62);
  for (const auto& [text, box] : words) page.word(text, box);
  return page;
}

TEST(PageFieldScanTest, ARuledHeaderGivesTheCellsRightOfItsLabels) {
  SyntheticPage page = ruled_header({{"이름", {120, 115, 60, 30}}, {"번호", {620, 115, 60, 30}}});
  page.strokes(kNameStrokes, 7);
  page.strokes(kNumberStrokes, 8, 6);
  const PageFieldScan scan = scan_of(page);
  const ocr::GrayPicture gray = half_gray_image(page.picture());

  ASSERT_EQ(scan.labels.size(), 2u);
  EXPECT_TRUE(scan.labels[0].in_ruled_row && scan.labels[1].in_ruled_row);
  EXPECT_EQ(labels_of(scan.fields), (std::vector<std::string>{"이름 row+번호 row grown"}));
  EXPECT_TRUE(scan.has_student_label);
  EXPECT_EQ(scan.presenter_boxes, 0u);
  EXPECT_EQ(scan.top_blobs, 0u);
  EXPECT_EQ(scan.width, 1200);
  EXPECT_EQ(scan.height, 800);

  ASSERT_TRUE(scan.name_box.has_value());
  EXPECT_EQ(scan.name_box->place, ValuePlace::CellRight);
  EXPECT_EQ(scan.name_box->label, "이름");
  EXPECT_NEAR(scan.name_box->box.x, 250, 2);
  EXPECT_NEAR(scan.name_box->box.x + scan.name_box->box.w, 600, 2);
  EXPECT_NEAR(scan.name_box->box.y, 100, 2);
  EXPECT_NEAR(scan.name_box->box.y + scan.name_box->box.h, 160, 2);
  const std::uint32_t name_ink = box_ink_amount(gray, kNameStrokes, scan.lines);
  EXPECT_GT(name_ink, 0u);
  EXPECT_EQ(scan.name_box->ink, name_ink);
  // Both name boxes (right of the label and the row below) are in ruled cells.
  EXPECT_FALSE(scan.alt_name_box.has_value());

  ASSERT_TRUE(scan.number_box.has_value());
  EXPECT_EQ(scan.number_box->place, ValuePlace::CellRight);
  EXPECT_NEAR(scan.number_box->box.x, 750, 2);
  EXPECT_NEAR(scan.number_box->box.x + scan.number_box->box.w, 1100, 2);
  EXPECT_EQ(scan.number_box->ink, box_ink_amount(gray, kNumberStrokes, scan.lines));
}

TEST(PageFieldScanTest, ANameOnAPresentersLineIsCountedButNeverChosen) {
  // 발표자 is a name label itself, on its own presenter line: a line field with a box after it.
  SyntheticPage page = ruled_header({{"발표자", {10, 115, 80, 30}}, {"이름", {120, 115, 60, 30}}});
  page.strokes(kNameStrokes, 7);
  const PageFieldScan scan = scan_of(page);
  ASSERT_EQ(scan.labels.size(), 2u);
  EXPECT_TRUE(scan.labels[0].presenter_line && scan.labels[1].presenter_line);
  EXPECT_EQ(scan.presenter_boxes, 3u);  // after 발표자; right of and below 이름
  EXPECT_FALSE(scan.name_box.has_value());
  EXPECT_FALSE(scan.alt_name_box.has_value());
  EXPECT_FALSE(scan.has_student_label);
  // Before the choice every box is there, each with its presenter flag.
  const std::vector<ValueBox> boxes =
      label_value_boxes(page.words(), half_gray_image(page.picture()), 1200, 800);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].label, "발표자");
  for (const ValueBox& box : boxes) EXPECT_TRUE(box.presenter_line);
  // With a number label beside it the page has a student label again.
  SyntheticPage numbered = ruled_header(
      {{"발표자", {10, 115, 80, 30}}, {"이름", {120, 115, 60, 30}}, {"번호", {620, 115, 60, 30}}});
  EXPECT_TRUE(scan_of(numbered).has_student_label);
}

TEST(PageFieldScanTest, HandwritingUnderARowGrowsItsFieldAndCoverageCountsThePageWidth) {
  SyntheticPage plain = ruled_header({{"이름", {120, 115, 60, 30}}});
  PageFieldScan scan = scan_of(plain);
  ASSERT_EQ(scan.fields.size(), 1u);
  EXPECT_EQ(scan.fields[0].label, "이름 row grown");
  // The row field (93 to 165) with the 4-pixel margins, nothing written above or below.
  EXPECT_EQ(scan.fields[0].box.y, 89);
  EXPECT_EQ(scan.fields[0].box.h, 80);
  EXPECT_GT(scan.fields[0].box.w, 800);
  // Passed a page width of 800, the field wider than it counts 800.
  scan = scan_of(plain, 800);
  EXPECT_NEAR(scan.field_coverage, 800.0f * 80 / (800 * 800), 1e-6);

  // A pen stroke from inside the row to 30 pixels under the field's bottom (165).
  SyntheticPage written = ruled_header({{"이름", {120, 115, 60, 30}}});
  written.fill(400, 130, 4, 65);
  scan = scan_of(written);
  ASSERT_EQ(scan.fields.size(), 1u);
  EXPECT_EQ(scan.fields[0].box.y + scan.fields[0].box.h, 196 + 4);
}

TEST(PageFieldScanTest, FieldsMergeIntoTheFirstOverlappingOne) {
  const auto field = [](const char* label, Box box, float up = 0, float down = 0) {
    return PageField{label, box, up, down};
  };
  struct Case {
    const char* name;
    std::vector<PageField> fields;
    std::vector<PageField> merged;
  } const kCases[] = {
      {"three overlapping in order",
       {field("A", {0, 0, 20, 20}, 1, 0), field("B", {10, 10, 20, 20}, 0, 5),
        field("C", {25, 25, 10, 10}, 3, 2)},
       {field("A+B+C", {0, 0, 35, 35}, 3, 5)}},
      {"boxes that only touch", {field("A", {0, 0, 10, 10}), field("B", {10, 0, 10, 10})},
       {field("A+B", {0, 0, 20, 10})}},
      {"apart", {field("A", {0, 0, 10, 10}), field("B", {10.5f, 0, 10, 10})},
       {field("A", {0, 0, 10, 10}), field("B", {10.5f, 0, 10, 10})}},
      // C joins A; the union then overlaps B but is not tested again.
      {"a merged field is not tested again",
       {field("A", {0, 0, 10, 10}), field("B", {30, 0, 5, 5}), field("C", {8, 8, 30, 2})},
       {field("A+C", {0, 0, 38, 10}), field("B", {30, 0, 5, 5})}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_page_fields(c.fields), c.merged);
  }
}

TEST(PageFieldScanTest, TopBlobsStayUnderFourTenthsOfTheWidthAndTwelveHundredthsOfTheHeight) {
  // Page 400 × 600: a blob's grown cells must be under 160 wide and 72 high.
  struct Case {
    const char* name;
    int x, y, w, h;
    bool found;
  } const kCases[] = {
      {"156 wide", 200, 20, 132, 8, true},  {"160 wide", 200, 20, 136, 8, false},
      {"68 high", 200, 20, 32, 44, true},   {"72 high", 200, 20, 32, 48, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SyntheticPage page(400, 600);
    page.dotted(c.x, c.y, c.w, c.h);
    const PageFieldScan scan = scan_of(page);
    EXPECT_EQ(scan.top_blobs, c.found ? 1u : 0u);
    ASSERT_EQ(scan.fields.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    // A top blob keeps its box (the grown cells with 10 pixels each way) and its label.
    EXPECT_EQ(scan.fields[0].label, "top blob");
    EXPECT_EQ(scan.fields[0].box.x, 200 - 12 - 10);
    EXPECT_EQ(scan.fields[0].box.y, 20 - 12 - 10);
    EXPECT_EQ(scan.fields[0].grow_up + scan.fields[0].grow_down, 0);
    EXPECT_GT(scan.field_coverage, 0);
  }
}

TEST(PageFieldScanTest, WithoutLabelsTheTopBlobLimitIsTheTopmostLongRule) {
  const auto blobs = [](bool rule) {
    SyntheticPage page(800, 800);
    page.dotted(100, 20, 40, 12);  // above the rule
    page.dotted(100, 90, 40, 12);  // under it, above 0.15 × 800 = 120
    if (rule) page.horizontal_rule(0, 60, 700);
    return scan_of(page).top_blobs;
  };
  EXPECT_EQ(blobs(true), 1u);
  EXPECT_EQ(blobs(false), 2u);
}

TEST(PageFieldScanTest, TheNameBoxWithTheMostInkAndTheBestOfTheOtherPlace) {
  // Two name labels on lines of their own, nothing written: equal ink, the first made wins.
  SyntheticPage lines(1000, 1000);
  lines.word("성명", {100, 300, 40, 20});
  lines.word("이름", {100, 100, 40, 20});
  PageFieldScan scan = scan_of(lines);
  ASSERT_TRUE(scan.name_box.has_value());
  EXPECT_EQ(scan.name_box->label, "이름");  // lines are made top to bottom
  EXPECT_EQ(scan.name_box->place, ValuePlace::AfterLabel);
  EXPECT_FALSE(scan.alt_name_box.has_value());

  // A name in a ruled cell with handwriting, another on a line below the table.
  SyntheticPage mixed = ruled_header({{"이름", {120, 115, 60, 30}}, {"성명", {120, 500, 60, 30}}});
  mixed.strokes(kNameStrokes, 7);
  scan = scan_of(mixed);
  ASSERT_TRUE(scan.name_box.has_value() && scan.alt_name_box.has_value());
  EXPECT_EQ(scan.name_box->place, ValuePlace::CellRight);
  EXPECT_EQ(scan.alt_name_box->label, "성명");
  EXPECT_EQ(scan.alt_name_box->place, ValuePlace::AfterLabel);
  EXPECT_FALSE(scan.number_box.has_value());
}

TEST(PageFieldScanTest, TopTextsAndShortTopWords) {
  const ocr::GrayPicture gray = half_gray_image(SyntheticPage(1000, 1000).picture());
  const std::vector<OcrWord> words = {
      {"AB", 0, 10, 30, 20},        {"123", 100, 10, 30, 20},   {"홍길동", 200, 10, 30, 20},
      {"(김철수)", 300, 10, 30, 20}, {"김철수", 400, 10, 30, 20}, {"아래쪽", 500, 299, 30, 20},
      {"가", 600, 10, 30, 20},      {"밑", 0, 320, 30, 20},
  };
  PageFieldScan scan = page_field_scan(words, gray, 1000, 1000, true);
  EXPECT_TRUE(scan.labels.empty());
  EXPECT_EQ(scan.top_texts,
            (std::vector<std::string>{"123", "홍길동", "김철수", "아래쪽"}));  // under 300
  EXPECT_EQ(scan.top_word_boxes.size(), 5u);  // 홍길동, 김철수 twice, 아래쪽, 가
  // A label's bottom (140) + 0.05 × 1000 lowers the limit to 190.
  std::vector<OcrWord> labelled = words;
  labelled.push_back({"이름", 700, 120, 30, 20});
  labelled.push_back({"아래글", 800, 189, 30, 20});
  labelled.push_back({"더아래", 900, 191, 30, 20});
  scan = page_field_scan(labelled, gray, 1000, 1000, true);
  EXPECT_EQ(scan.top_texts, (std::vector<std::string>{"123", "홍길동", "김철수", "아래글"}));
}

TEST(PageFieldScanTest, APageWithNothingOnItOrBrokenBoxes) {
  PageFieldScan scan = page_field_scan({}, {}, 0, 0, true);
  EXPECT_TRUE(scan.labels.empty() && scan.fields.empty() && scan.top_texts.empty());
  EXPECT_FALSE(scan.name_box || scan.alt_name_box || scan.number_box);
  EXPECT_FALSE(scan.has_student_label);
  EXPECT_EQ(scan.field_coverage, 0);

  SyntheticPage page(400, 400);
  scan = scan_of(page);
  EXPECT_TRUE(scan.fields.empty());
  EXPECT_EQ(scan.lines.paper, 255);
  // Words at and beyond the page's edges, empty texts and NaN boxes give what the rules give.
  const std::vector<OcrWord> words = {{"이름", 390, 390, 40, 20},
                                      {"", 0, 0, 10, 10},
                                      {"번호", NAN, NAN, NAN, NAN},
                                      {"반:", -50, 10, 20, INFINITY}};
  scan = page_field_scan(words, half_gray_image(page.picture()), 400, 400, true);
  EXPECT_GE(scan.labels.size(), 1u);
  for (const PageField& field : scan.fields) EXPECT_FALSE(field.label.empty());
}

}  // namespace
}  // namespace mireudam::scan
