// Ink measured on drawn pages with their ruling lines left out: rows, boxes, the growth of a field
// box over handwriting, blobs near the top, and blobs along the other edges brought back to the
// page.
#include "scan/fields/page_ink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scan/fields/edge_blobs.h"
#include "scan/fields/ruling_lines.h"
#include "support/synthetic_page.h"

namespace mireudam::scan {
namespace {

using ocr::Box;
using test::SyntheticPage;

struct Measured {
  ocr::GrayPicture gray;
  RulingLines lines;
};

Measured measure(const SyntheticPage& page) {
  Measured out{half_gray_image(page.picture()), {}};
  out.lines = find_ruling_lines(out.gray);
  return out;
}

// A row of handwriting ink: one full-size pixel row pair (one half-size row) across the box.
void ink_row(SyntheticPage& page, int half_row) { page.fill(110, 2 * half_row, 60, 2); }

TEST(RowInkCountTest, CountsInkOffTheRulesAndNothingOutsideThePicture) {
  constexpr int g = 50;  // half-size row of the rule
  SyntheticPage page(400, 300);
  page.horizontal_rule(20, 2 * g, 300);
  for (const int row : {g + 2, g + 3}) page.fill(100, 2 * row, 20, 2);
  const Measured m = measure(page);
  ASSERT_EQ(m.lines.horizontal.size(), 1u);
  ASSERT_EQ(m.lines.horizontal[0].at_from, 2 * g - 1);
  struct Case {
    const char* name;
    std::int64_t row;
    std::uint64_t count;
  } const kCases[] = {
      {"on the rule", g, 0},
      {"5 pixels under the rule's centre", g + 2, 0},  // y 2g + 4, the line at 2g - 1
      {"7 pixels under it", g + 3, 10},
      {"below the picture", 150, 0},
      {"far below the picture", 10000, 0},
      {"above the picture", -1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row_ink_count(m.gray, m.lines, c.row, 0, 400), c.count);
  }
  EXPECT_EQ(row_ink_count(m.gray, m.lines, g + 3, 110, 130), 5u);  // columns 55 to 64
  EXPECT_EQ(row_ink_count(m.gray, m.lines, g + 3, 130, 100), 0u);  // a negative width
  EXPECT_EQ(row_ink_count(m.gray, m.lines, g + 3, -500, -100), 0u);
}

TEST(GrowFieldBoxTest, FollowsHandwritingAcrossShortGaps) {
  const Box box{100, 100, 80, 20};  // bottom at 120 = half-size row 60
  struct Case {
    const char* name;
    std::vector<int> rows;  // half-size rows holding ink
    bool rule;              // a long rule at half-size row 70
    float bottom;
  } const kCases[] = {
      {"blank", {}, false, 124},
      {"rows 60 to 64", {60, 61, 62, 63, 64}, false, 134},
      {"a gap of 6 rows", {60, 61, 62, 63, 64, 71, 72}, false, 150},
      {"a gap of 7 rows", {60, 61, 62, 63, 64, 72, 73}, false, 134},
      {"a row of one ink pixel is empty", {60, 61}, false, 128},
      {"the gap past a long rule", {60, 61, 62, 63, 64, 65, 66, 73, 74}, true, 138},
      {"the same gap without the rule", {60, 61, 62, 63, 64, 65, 66, 73, 74}, false, 154},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SyntheticPage page(400, 400);
    for (const int row : c.rows) ink_row(page, row);
    if (std::string_view(c.name) == "a row of one ink pixel is empty") {
      page.fill(120, 2 * 62, 2, 2);  // a single half-size pixel on row 62
    }
    if (c.rule) page.horizontal_rule(0, 140, 400);
    const Measured m = measure(page);
    const Box grown = grow_field_box(m.gray, m.lines, box, 0, 200);
    EXPECT_EQ(grown.x, box.x);
    EXPECT_EQ(grown.w, box.w);
    EXPECT_EQ(grown.y, box.y - 4);
    EXPECT_EQ(grown.y + grown.h, c.bottom);
  }
}

TEST(GrowFieldBoxTest, GrowsUpwardMirrorWiseAndOnlyWithinItsAllowances) {
  SyntheticPage page(400, 400);
  for (const int row : {40, 41, 42, 43, 44, 45, 46, 47, 48, 49}) ink_row(page, row);
  const Measured m = measure(page);
  const Box box{100, 100, 80, 20};  // top at half-size row 50
  Box grown = grow_field_box(m.gray, m.lines, box, 200, 0);
  EXPECT_EQ(grown.y, 80 - 4);
  EXPECT_EQ(grown.y + grown.h, 124);
  grown = grow_field_box(m.gray, m.lines, box, 10, 0);  // rows 49 to 46 only
  EXPECT_EQ(grown.y, 92 - 4);
  grown = grow_field_box(m.gray, m.lines, box, 0, 0);
  EXPECT_EQ(grown, (Box{100, 96, 80, 28}));
  // A box outside the picture grows over nothing and keeps its margins.
  grown = grow_field_box(m.gray, m.lines, {100, 5000, 80, 20}, 100, 100);
  EXPECT_EQ(grown, (Box{100, 4996, 80, 28}));
  grown = grow_field_box(m.gray, m.lines, {100, 1e30f, 80, 20}, 1e30f, 1e30f);
  EXPECT_EQ(grown.y, 1e30f - 4);
  grown = grow_field_box(m.gray, m.lines, {100, NAN, 80, 20}, 100, NAN);
  EXPECT_EQ(grown.x, 100);
  // A box just above the picture grows down into the ink within reach.
  grown = grow_field_box(m.gray, m.lines, {100, -10, 80, 84}, 0, 200);
  EXPECT_EQ(grown.y + grown.h, 100 + 4);

}

TEST(BoxInkAmountTest, CountsFourPerHalfSizePixelOffTheLines) {
  SyntheticPage page(400, 300);
  page.fill(200, 200, 10, 10);
  page.horizontal_rule(20, 100, 300);
  page.vertical_rule(40, 100, 100);
  const Measured m = measure(page);
  ASSERT_EQ(m.lines.vertical.size(), 1u);
  EXPECT_EQ(box_ink_amount(m.gray, {190, 190, 40, 40}, m.lines), 100u);  // 5 × 5 half pixels
  EXPECT_EQ(box_ink_amount(m.gray, {20, 80, 150, 100}, m.lines), 0u);  // the rules only
  EXPECT_EQ(box_ink_amount(m.gray, {190, 190, -40, 40}, m.lines), 0u);
  EXPECT_EQ(box_ink_amount(m.gray, {1000, 1000, 40, 40}, m.lines), 0u);
  EXPECT_EQ(box_ink_amount(measure(SyntheticPage(300, 300)).gray, {0, 0, 300, 300}, {}), 0u);
}

TEST(InkBlobsTest, ABlobNeedsMoreThanFiveInkedCells) {
  struct Case {
    int cells;
    std::size_t blobs;
  } const kCases[] = {{5, 0}, {6, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cells);
    SyntheticPage page(400, 400);
    // One ink dot in each of the cells (row 5, columns 5, 7, 9 …) of 4 × 4 full-size pixels.
    for (int i = 0; i < c.cells; ++i) page.fill(4 * (5 + 2 * i), 20, 2, 2);
    const Measured m = measure(page);
    const std::vector<InkBlob> blobs = find_ink_blobs(m.gray, m.lines, 100);
    ASSERT_EQ(blobs.size(), c.blobs);
    if (c.blobs == 0) continue;
    // The grown cells: rows 2 to 8, columns 2 to 5 + 2 × 5 + 3.
    EXPECT_EQ(blobs[0].box, (Box{8, 8, 4 * 17.0f, 28}));
    EXPECT_EQ(blobs[0].ink, 96);
  }
}

TEST(InkBlobsTest, OnlyInkAboveTheLimitAndOffTheRulesCounts) {
  SyntheticPage page(400, 400);
  page.fill(100, 20, 40, 12);   // a blob near the top
  page.fill(100, 200, 40, 12);  // one lower down
  page.horizontal_rule(0, 60, 400);
  const Measured m = measure(page);
  std::vector<InkBlob> blobs = find_ink_blobs(m.gray, m.lines, 100);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].box.y, 8);  // cell row 5, grown 3 up
  EXPECT_EQ(find_ink_blobs(m.gray, m.lines, 400).size(), 2u);
  EXPECT_TRUE(find_ink_blobs(m.gray, m.lines, 0).empty());
  EXPECT_TRUE(find_ink_blobs(m.gray, m.lines, -10).empty());
  EXPECT_TRUE(find_ink_blobs(measure(SyntheticPage(300, 300)).gray, {}, 300).empty());
}

TEST(EdgeBlobsTest, BlobsAlongTheEdgesComeBackInThePagesOwnPixels) {
  SyntheticPage page(400, 600);
  page.dotted(0, 300, 32, 20);  // at the left edge
  const std::vector<Box> boxes = find_edge_blobs(page.picture());
  ASSERT_EQ(boxes.size(), 1u);
  // The blob's grown cells start at the border, so its box reaches 10 pixels beyond it.
  EXPECT_EQ(boxes[0].x, -10);
  EXPECT_LE(boxes[0].y, 300 - 10);
  EXPECT_GE(boxes[0].y + boxes[0].h, 320 + 10);
  EXPECT_GE(boxes[0].x + boxes[0].w, 32 + 10);
  EXPECT_EQ(static_cast<int>(boxes[0].w - 20) % 4, 0);
  EXPECT_EQ(static_cast<int>(boxes[0].h - 20) % 4, 0);
  // Nothing at the top edge itself, which the page field scan covers.
  SyntheticPage top(400, 600);
  top.dotted(100, 0, 32, 20);
  EXPECT_TRUE(find_edge_blobs(top.picture()).empty());
}

TEST(EdgeBlobsTest, ABlobOfFourTenthsOfTheWidthOrTwelveHundredthsOfTheHeightIsNone) {
  // At the bottom edge (turn 2, the page's own width and height): drawn x ranges chosen so that
  // the turned blob's grown cells are 156 or 160 pixels wide (0.4 × 400 = 160), and 68 or 72
  // pixels high (0.12 × 600 = 72).
  struct Case {
    const char* name;
    int x, y, w, h;
    bool found;
  } const kCases[] = {
      {"156 wide", 68, 580, 132, 8, true},
      {"160 wide", 64, 580, 136, 8, false},
      {"68 high", 200, 536, 32, 44, true},
      {"72 high", 200, 532, 32, 48, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SyntheticPage page(400, 600);
    page.dotted(c.x, c.y, c.w, c.h);
    EXPECT_EQ(find_edge_blobs(page.picture()).size(), c.found ? 1u : 0u);
  }
}

}  // namespace
}  // namespace mireudam::scan
