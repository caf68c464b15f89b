// The ruling lines of drawn pages: the conversions from half-size runs, the length and band-ink
// limits, joining runs across empty scan lines, vertical rules kept only where they meet a
// horizontal one, slanted rules, and the paper level with its ink threshold.
#include "scan/fields/ruling_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ocr/quarter_turns.h"
#include "scan/fields/page_ink.h"
#include "support/synthetic_page.h"

namespace mireudam::scan {
namespace {

using test::SyntheticPage;

// Draws pages with known strokes and checks the lines recovered from them, from the half-size gray
// copy through find_line_runs on a bare mask to the finished RulingLines. Strokes are mostly laid
// out in half-size rows and columns and doubled for drawing, whereas the expected lines are in
// full page pixels. A scan line is judged together with its neighbours on both sides, which is why
// an expected band reaches one half-size row beyond the ink. The paper level found with the lines
// is later handed to box_ink_amount, so both must come from the same gray picture.
RulingLines lines_of(const SyntheticPage& page) {
  return find_ruling_lines(half_gray_image(page.picture()));
}

TEST(HalfGrayImageTest, AveragesFourLumaValuesAndDropsAnOddEdge) {
  ocr::RgbPicture picture{3, 3, std::vector<std::uint8_t>(27, 255)};
  // Pixel (1, 0) pure red: luma (77 × 255) >> 8 = 76; the others white (255 each).
  picture.pixels[3] = 255;
  picture.pixels[4] = 0;
  picture.pixels[5] = 0;
  const ocr::GrayPicture gray = half_gray_image(picture);
  ASSERT_EQ(gray.width, 1u);
  ASSERT_EQ(gray.height, 1u);
  // The sum is 765 + 76 = 841, and the shift by two rounds down to 210.
  EXPECT_EQ(gray.pixels[0], (255 * 3 + 76) >> 2);
  // With a side below two pixels there is no whole 2 × 2 block, so the gray copy has no pixels.
  // The line search must accept that copy and report paper level 0.
  for (const ocr::RgbPicture& small : {ocr::RgbPicture{1, 5, std::vector<std::uint8_t>(15, 0)},
                                      ocr::RgbPicture{5, 1, std::vector<std::uint8_t>(15, 0)},
                                      ocr::RgbPicture{}}) {
    const ocr::GrayPicture empty = half_gray_image(small);
    EXPECT_EQ(empty.width * empty.height, 0u);
    const RulingLines lines = find_ruling_lines(empty);
    EXPECT_EQ(lines.paper, 0);
    EXPECT_TRUE(lines.horizontal.empty() && lines.vertical.empty());
  }
}

// Odd sizes are the hard part. A turn can bring the source's first row or column to the far edge,
// where it is the one dropped, so the blocks of four start one pixel later than in the unturned
// picture and turning a finished half-size copy would give other averages.
TEST(HalfGrayImageTest, ATurnedHalfGrayCopyIsTheHalfGrayCopyOfTheTurnedPicture) {
  for (const auto& [w, h] : {std::pair{6u, 4u}, std::pair{7u, 5u}, std::pair{5u, 8u}, std::pair{1u, 6u}}) {
    ocr::RgbPicture picture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      // The values differ between channels and between neighbouring pixels, so a swapped channel
      // or a misplaced block shows up in the comparison.
      picture.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 3 * 11) % 256);
    }
    for (const std::uint8_t turns : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(w) + "×" + std::to_string(h) + " turned " + std::to_string(turns));
      const ocr::GrayPicture expected = half_gray_image(ocr::rotate_quarter_turns(picture, turns));
      const ocr::GrayPicture turned = half_gray_turned(picture, turns);
      EXPECT_EQ(turned.width, expected.width);
      EXPECT_EQ(turned.height, expected.height);
      EXPECT_EQ(turned.pixels, expected.pixels);
    }
  }
}

TEST(RulingLinesTest, LinePositionFollowsTheEndsUnclamped) {
  // Position rises by 10 over 200, so 200 beyond the right end it is 70 and 100 before the left
  // end it is 45.
  const RulingLine slanted{100, 300, 0, 0, 50, 60};
  // Only half a pixel long: following its slope of 40 per pixel would throw the position far off,
  // so the expected result is the position at its first end.
  const RulingLine dot{100, 100.5f, 0, 0, 50, 70};
  struct Case {
    const char* name;
    RulingLine line;
    float p;
    float at;
  } const kCases[] = {
      {"left end", slanted, 100, 50},    {"middle", slanted, 200, 55},
      {"right end", slanted, 300, 60},   {"beyond the right end", slanted, 500, 70},
      {"before the left end", slanted, 0, 45}, {"shorter than 1", dot, 400, 50},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(line_position_at(c.line, c.p), c.at);
  }
}

TEST(RulingLinesTest, AThinRuleBecomesOneLineWithItsBand) {
  constexpr int g = 40;  // half-size row of the rule
  constexpr int a = 20;  // first half-size column
  struct Case {
    const char* name;
    // The shortest accepted run is 60 half-size columns, which is 120 page pixels.
    int length;  // half-size columns
    bool found;
  } const kCases[] = {{"60 long", 60, true}, {"59 long", 59, false}, {"long", 150, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SyntheticPage page(400, 200);
    page.horizontal_rule(2 * a, 2 * g, 2 * c.length);
    const RulingLines lines = lines_of(page);
    EXPECT_EQ(lines.paper, 255);
    EXPECT_TRUE(lines.vertical.empty());
    if (!c.found) {
      EXPECT_TRUE(lines.horizontal.empty());
      continue;
    }
    ASSERT_EQ(lines.horizontal.size(), 1u);
    const float from = 2 * a, to = 2 * (a + c.length);
    // With g = 40 the segment covers half-size rows 39 to 41. Its band therefore runs from 78 to
    // 84, the end being past the last row, and its position is 79. The right end is exclusive too:
    // 60 columns from column 20 end at 160.
    EXPECT_EQ(lines.horizontal[0],
              (RulingLine{from, to, 2 * g - 2, 2 * g + 4, 2 * g - 1, 2 * g - 1}));
  }
}

TEST(RulingLinesTest, ABlankPageHasPaperLevel255AndNoLines) {
  const RulingLines lines = lines_of(SyntheticPage(300, 300));
  EXPECT_EQ(lines.paper, 255);
  EXPECT_TRUE(lines.horizontal.empty());
  EXPECT_TRUE(lines.vertical.empty());
}

TEST(RulingLinesTest, ASolidBarGivesNoLineThroughItsBody) {
  // A bar 8 half-size rows high: the rows inside hold three times the run's length of ink and are
  // refused; what stays are the thin edges above and below it, each one row of ink.
  constexpr int g = 30;
  SyntheticPage page(400, 200);
  page.fill(40, 2 * g, 200, 16);
  const RulingLines lines = lines_of(page);
  ASSERT_EQ(lines.horizontal.size(), 2u);
  // With g = 30, half-size rows 29 and 30 see one and two rows of the bar in their three-row
  // bands, which is within the ink limit of 2.4 times the length, so the upper line spans 58 to
  // 62. Rows 37 and 38 do the same at the lower edge and give 74 to 78.
  EXPECT_EQ(lines.horizontal[0].band_from, 2 * (g - 1));
  EXPECT_EQ(lines.horizontal[0].band_to, 2 * g + 2);
  EXPECT_EQ(lines.horizontal[1].band_from, 2 * (g + 7));
  EXPECT_EQ(lines.horizontal[1].band_to, 2 * (g + 8) + 2);
}

TEST(LineRunsTest, RunsJoinAcrossUpToThreeEmptyScanLines) {
  struct Case {
    const char* name;
    // The first run is on row 10. Ink on row 14 leaves rows 11 to 13 empty and still joins it,
    // while ink on row 15 leaves four empty rows and starts a second segment.
    int second_row;
    std::size_t segments;
  } const kCases[] = {{"g and g + 4", 14, 1}, {"g and g + 5", 15, 2}, {"g and g + 2", 12, 1}};
  constexpr std::uint32_t w = 100, h = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> mask(w * h, 0);
    for (std::uint32_t x = 10; x < 80; ++x) {
      mask[10 * w + x] = 1;
      mask[static_cast<std::uint32_t>(c.second_row) * w + x] = 1;
    }
    const auto segments = find_line_runs(mask, w, h, LineOrientation::Horizontal, 60);
    ASSERT_EQ(segments.size(), c.segments);
    EXPECT_EQ(segments[0].start, 10);
    EXPECT_EQ(segments[0].end, 80);
    EXPECT_EQ(segments[0].first, 9);
    if (c.segments == 1) {
      EXPECT_EQ(segments[0].last, c.second_row + 1);
    }
  }
}

TEST(LineRunsTest, ASingleScanLineAndTheFirstLineCountTheirOwnBand) {
  // One scan line: the band is the line itself, so a run of ink passes.
  std::vector<std::uint8_t> one(70, 1);
  EXPECT_EQ(find_line_runs(one, 70, 1, LineOrientation::Horizontal, 60).size(), 1u);
  // Two full rows: each scan line's band holds both (2 × the length), within 2.4 ×.
  std::vector<std::uint8_t> two(140, 1);
  const auto segments = find_line_runs(two, 70, 2, LineOrientation::Horizontal, 60);
  ASSERT_EQ(segments.size(), 1u);
  // The band is cut at the mask's edges, so it covers rows 0 to 1 and has no row before the first.
  EXPECT_EQ(segments[0], (LineSegment{0, 70, 0, 1, 0, 0}));
  // Columns as scan lines.
  std::vector<std::uint8_t> column(3 * 40, 0);
  for (std::uint32_t y = 5; y < 35; ++y) column[y * 3 + 1] = 1;
  const auto vertical = find_line_runs(column, 3, 40, LineOrientation::Vertical, 28);
  ASSERT_EQ(vertical.size(), 1u);
  // For columns, the first pair is the run's rows, 5 up to but not including 35, and the second is
  // the band of columns around column 1. The run of 30 passes the minimum of 28.
  EXPECT_EQ(vertical[0], (LineSegment{5, 35, 0, 2, 0, 0}));
}

// The stroke is 28 half-size rows long and is kept only if a horizontal rule meets it at one of
// its ends. A rule crossing its middle does not count, so upright strokes such as those in letters
// are not taken for table rules merely because a line passes through them.
TEST(RulingLinesTest, AVerticalRuleStaysOnlyWhereItMeetsAHorizontalOne) {
  constexpr int c = 100, r0 = 40;  // a stroke in half-size column c, rows r0 to r0 + 27
  struct Case {
    const char* name;
    int rule_row;  // half-size row of a horizontal rule across the stroke's column, -1 none
    bool kept;
  } const kCases[] = {
      {"alone", -1, false},
      {"a rule at its top", r0, true},
      {"a rule at its bottom", r0 + 27, true},
      {"a rule 20 pixels above", r0 - 10, false},
      {"a rule at its middle", r0 + 14, false},
  };
  for (const Case& cs : kCases) {
    SCOPED_TRACE(cs.name);
    SyntheticPage page(400, 300);
    page.fill(2 * c, 2 * r0, 2, 56);
    // The rule is 80 half-size columns wide and centred on the stroke, so it is long enough to be
    // found and crosses the stroke's column well inside its own ends.
    if (cs.rule_row >= 0) page.horizontal_rule(2 * (c - 40), 2 * cs.rule_row, 160);
    const RulingLines lines = lines_of(page);
    ASSERT_EQ(lines.vertical.size(), cs.kept ? 1u : 0u);
    if (!cs.kept) continue;
    const RulingLine& vertical = lines.vertical[0];
    EXPECT_GE(vertical.to - vertical.from, 56);
    EXPECT_EQ(vertical.band_from, 2 * (c - 1));
    EXPECT_EQ(vertical.band_to, 2 * (c + 1) + 2);
    EXPECT_EQ(vertical.at_from, 2 * (c - 1) + 1);
  }
}

TEST(RulingLinesTest, ASlantedRuleIsOneLineWhosePositionFollowsTheRule) {
  SyntheticPage page(800, 300);
  // The drop of 10 pixels crosses about five half-size rows, so no single row holds the whole rule
  // and its pieces have to be joined into one line.
  page.horizontal_rule(100, 100, 600, 2, 10);  // 10 pixels lower at its right end
  const RulingLines lines = lines_of(page);
  ASSERT_EQ(lines.horizontal.size(), 1u);
  const RulingLine& line = lines.horizontal[0];
  EXPECT_NE(line.at_from, line.at_to);
  EXPECT_LT(line.at_from, line.at_to);
  for (const float x : {150.0f, 400.0f, 650.0f}) {
    SCOPED_TRACE(x);
    // The rule has 600 columns and so 599 steps between its first and last, which puts the full
    // drop of 10 at x = 699.
    const float drawn = 100 + 10 * (x - 100) / 599;  // top row of the rule at x
    EXPECT_NEAR(line_position_at(line, x), drawn, 3);
  }
}

TEST(RulingLinesTest, ADarkPageMarksOnlyBlackForLinesAndMeasuresInkFromLevel35) {
  const ocr::Box blot{300, 150, 20, 20};
  struct Case {
    std::uint8_t paper;
    // Ink is counted in page pixels: the blot covers 10 × 10 half-size pixels, each standing for
    // four, which makes 400. On paper of level 30 the same black blot counts as nothing, though
    // the rule is still found.
    std::uint32_t blot_ink;
  } const kCases[] = {{30, 0}, {35, 400}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(int{c.paper});
    SyntheticPage page(400, 300, c.paper);
    page.horizontal_rule(40, 100, 200);
    page.fill(300, 150, 20, 20, 0);
    const ocr::GrayPicture gray = half_gray_image(page.picture());
    const RulingLines lines = find_ruling_lines(gray);
    EXPECT_EQ(lines.paper, c.paper);
    // The blot is only 10 half-size columns wide, too short for a line, so the rule remains the
    // only one.
    EXPECT_EQ(lines.horizontal.size(), 1u);
    EXPECT_EQ(box_ink_amount(gray, blot, lines), c.blot_ink);
  }
}

}  // namespace
}  // namespace mireudam::scan
