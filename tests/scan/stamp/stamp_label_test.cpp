/*
 * Checks how a label is stamped over a box of a picture: the box turns black, and when it is large
 * enough and the label has glyphs, a white field with dark text is set inside it. Each stamping
 * test starts from an evenly gray picture, stamps it and reads the result back from the pixels, so
 * black, white and untouched areas can be told apart by value alone. Helpers turn those pixels
 * into rectangles, which are compared with the expected frame, field and ink. The last test reads
 * the built-in glyph table bit by bit, and the label widths used in the other tests follow from
 * the sizes it pins down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"
#include "scan/stamp/stamp_glyphs.h"
#include "scan/stamp/stamp_label.h"

namespace mireudam::scan {
namespace {

// Neither the black of the box nor the white of the field, so a pixel of this value inside a
// result was not painted.
constexpr std::uint8_t kGray = 128;

ocr::RgbPicture gray_picture(std::uint32_t width, std::uint32_t height) {
  ocr::RgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<std::size_t>(width) * height * 3, kGray);
  return picture;
}

// One channel is enough for gray, black and white pixels; plain_black compares all three.
std::uint8_t red(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  return picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 3];
}

struct Rect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // ends excluded
  std::uint32_t height() const { return y1 - y0; }
  std::uint32_t width() const { return x1 - x0; }
};

// The rows and columns that hold a pixel of exactly `level` (none when there is none).
std::optional<Rect> extent_of(const ocr::RgbPicture& picture, std::uint8_t level) {
  // Starts inverted, with the low ends at their maximum and the high ends at 0, so the first hit
  // sets all four sides. Without a hit the rectangle would be meaningless, which is why `any`
  // decides the result.
  Rect rect{picture.width, picture.height, 0, 0};
  bool any = false;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      if (red(picture, x, y) != level) continue;
      any = true;
      rect.x0 = std::min(rect.x0, x);
      rect.y0 = std::min(rect.y0, y);
      rect.x1 = std::max(rect.x1, x + 1);
      rect.y1 = std::max(rect.y1, y + 1);
    }
  }
  if (!any) return std::nullopt;
  return rect;
}

// The rows and columns inside `field` that hold a pixel darker than white.
std::optional<Rect> ink_in(const ocr::RgbPicture& picture, const Rect& field) {
  // Inverted like the start in extent_of, but to the limits of the field.
  Rect rect{field.x1, field.y1, field.x0, field.y0};
  bool any = false;
  for (std::uint32_t y = field.y0; y < field.y1; ++y) {
    for (std::uint32_t x = field.x0; x < field.x1; ++x) {
      // Takes the gray rims of scaled glyphs as ink too, so the extent may be slightly larger than
      // the dark strokes.
      if (red(picture, x, y) == 255) continue;
      any = true;
      rect.x0 = std::min(rect.x0, x);
      rect.y0 = std::min(rect.y0, y);
      rect.x1 = std::max(rect.x1, x + 1);
      rect.y1 = std::max(rect.y1, y + 1);
    }
  }
  if (!any) return std::nullopt;
  return rect;
}

// Every pixel of the box black, every other pixel as it was.
bool plain_black(const ocr::RgbPicture& picture, const Rect& box) {
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const bool inside = x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
      const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        if (picture.pixels[at + c] != (inside ? 0 : kGray)) return false;
      }
    }
  }
  return true;
}

TEST(StampLabelTest, SmallBoxesAndLabelsWithoutGlyphsStayPlainBlack) {
  struct Case {
    const char* name;
    ocr::Box box;
    std::string label;
    Rect black;  // what ends up black
  };
  // 42 glyphs: 2 of width 59 and 40 of width 38 make 1638 units. Even the full 180 pixels of the
  // box give a scale of 0.11, and a glyph of 77 rows then comes out about 8.5 pixels high, under
  // the limit of 9.
  const std::string too_long = "학생" + std::string(40, '7');
  // Boxes are x, y, width and height, while the expected rectangles hold excluded ends: {20, 20,
  // 120, 12} becomes {20, 20, 140, 32}. The clipped box ends at -10 + 22 = 12 on both axes.
  const Case kCases[] = {
      {"a 12-pixel box leaves a field of 8", {20, 20, 120, 12}, "학생07", {20, 20, 140, 32}},
      {"an empty label", {20, 20, 120, 60}, "", {20, 20, 140, 80}},
      {"a Latin name", {20, 20, 120, 60}, "Kim", {20, 20, 140, 80}},
      {"a field too narrow", {20, 20, 13, 60}, "학생07", {20, 20, 33, 80}},
      {"text scaled under 9 pixels", {20, 20, 180, 40}, too_long, {20, 20, 200, 60}},
      {"a box clipped at the corner", {-10, -10, 22, 22}, "학생07", {0, 0, 12, 12}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ocr::RgbPicture picture = gray_picture(240, 160);
    stamp_label(picture, c.box, c.label);
    EXPECT_TRUE(plain_black(picture, c.black));
  }
}

TEST(StampLabelTest, ABoxOutsideThePictureChangesNothing) {
  // In turn: right of the 240 columns, below the 160 rows, ending at column -10, and of zero
  // width.
  const ocr::Box kBoxes[] = {{300, 10, 40, 40}, {10, 200, 40, 40}, {-50, 10, 40, 40}, {10, 10, 0, 40}};
  for (const ocr::Box& box : kBoxes) {
    ocr::RgbPicture picture = gray_picture(240, 160);
    const ocr::RgbPicture before = picture;
    stamp_label(picture, box, "학생07");
    EXPECT_EQ(picture.pixels, before.pixels) << box.x << "," << box.y;
  }
}

TEST(StampLabelTest, TheFieldSitsInsideAFrameAndHoldsTheInk) {
  struct Case {
    const char* name;
    ocr::Box box;
    std::uint32_t frame;        // rows of black above the field
    std::uint32_t field_rows;   // white field height
    std::uint32_t ink_rows_at_most;
  };
  // The frame and field add up to the box: 2 + 16 + 2 = 20 and 8 + 84 + 8 = 100. The ink limits
  // are 86 % of the field height rounded up, 13.76 to 14 and 72.24 to 73.
  const Case kCases[] = {
      {"20 pixels high", {30, 30, 120, 20}, 2, 16, 14},
      {"100 pixels high", {20, 20, 400, 100}, 8, 84, 73},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ocr::RgbPicture picture = gray_picture(480, 160);
    stamp_label(picture, c.box, "학생07");
    // The outermost white pixels bound the field, so the text inside does not disturb the
    // measurement.
    const auto field = extent_of(picture, 255);
    ASSERT_TRUE(field);
    const auto top = static_cast<std::uint32_t>(c.box.y);
    EXPECT_EQ(field->y0, top + c.frame);
    EXPECT_EQ(field->height(), c.field_rows);
    EXPECT_EQ(red(picture, static_cast<std::uint32_t>(c.box.x), top), 0);
    EXPECT_EQ(red(picture, field->x0 - 1, field->y0), 0);  // the frame beside the field
    const auto ink = ink_in(picture, *field);
    ASSERT_TRUE(ink);
    EXPECT_LE(ink->height(), c.ink_rows_at_most);
    // A lower bound as well, or text shrunk to a few rows would pass.
    EXPECT_GT(ink->height(), c.ink_rows_at_most / 2);
    // The darkest ink is nearly black; the text is centred across the field.
    std::uint8_t darkest = 255;
    for (std::uint32_t y = ink->y0; y < ink->y1; ++y) {
      for (std::uint32_t x = ink->x0; x < ink->x1; ++x) darkest = std::min(darkest, red(picture, x, y));
    }
    EXPECT_LE(darkest, 40);
    const int left_space = static_cast<int>(ink->x0 - field->x0);
    const int right_space = static_cast<int>(field->x1 - ink->x1);
    // Glyphs carry blank columns at their sides, and not equally many left and right, so exact
    // centring of the ink cannot be expected. The allowance grows with the field because the
    // blanks are scaled with the text.
    EXPECT_LE(std::abs(left_space - right_space), 4 + static_cast<int>(field->width() / 20));
  }
}

TEST(StampLabelTest, OtherCharactersAreSkippedWithoutAGap) {
  ocr::RgbPicture plain = gray_picture(240, 120);
  ocr::RgbPicture spaced = plain;
  stamp_label(plain, {10, 10, 200, 80}, "학생07");
  // ':' directly follows '9' in ASCII, so this also catches a digit range that reaches one too
  // far.
  stamp_label(spaced, {10, 10, 200, 80}, "학생0:7");
  EXPECT_EQ(plain.pixels, spaced.pixels);
  // Stamps over the earlier label on purpose: equal pixels show that the old ink is fully replaced
  // as well as that the spaces and '=' leave no gap.
  stamp_label(spaced, {10, 10, 200, 80}, "학 생=0 7");
  EXPECT_EQ(plain.pixels, spaced.pixels);
}

TEST(StampLabelTest, AWideLabelIsScaledByTheWidthAndCentredVertically) {
  ocr::RgbPicture picture = gray_picture(240, 160);
  const ocr::Box box{10, 10, 200, 120};
  // 2 * 59 + 10 * 38 = 498 units across at most 200 pixels give a scale of about 0.4, so the 77
  // glyph rows shrink to about 31 pixels. The width is the tighter limit here.
  stamp_label(picture, box, "학생0123456789");
  const auto field = extent_of(picture, 255);
  ASSERT_TRUE(field);
  const auto ink = ink_in(picture, *field);
  ASSERT_TRUE(ink);
  // Much lower than the 86 % of the field height the height rule would give.
  EXPECT_LT(ink->height(), field->height() / 3);
  const int above = static_cast<int>(ink->y0 - field->y0);
  const int below = static_cast<int>(field->y1 - ink->y1);
  // The glyphs' empty rows above and below their ink differ by a few scaled rows at most.
  EXPECT_LE(std::abs(above - below), 4);
  // The label must still use the width it was scaled to; the rest is margin and the blank columns
  // of the outer glyphs.
  EXPECT_GE(ink->width(), field->width() * 85 / 100);
}

TEST(StampLabelTest, TheBuiltInFontHasThirteenGlyphsOnOneLine) {
  struct Expected {
    // `hex` is the number of hex digits, width * 77 / 4 rounded up: 59 * 77 = 4543 bits need 1136
    // digits. The bounds are the rows and columns the ink may reach, both ends included.
    std::uint32_t ch;
    std::uint32_t width;
    std::size_t hex;
    std::uint32_t top_min, top_max, bottom_min, bottom_max, left_min, right_max;
  };
  // The two syllables of the word used in the labels above, then the digits, then '?'. The order
  // counts, as entries are compared by index.
  std::vector<Expected> expected = {{0xD559, 59, 1136, 7, 7, 65, 65, 3, 56},
                                    {0xC0DD, 59, 1136, 8, 8, 65, 65, 3, 52}};
  for (std::uint32_t d = '0'; d <= '9'; ++d) expected.push_back({d, 38, 732, 13, 14, 60, 61, 1, 34});
  expected.push_back({'?', 33, 636, 12, 12, 61, 61, 3, 28});
  ASSERT_EQ(STAMP_GLYPHS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const StampGlyph& glyph = STAMP_GLYPHS[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.ch);
    EXPECT_EQ(glyph.ch, e.ch);
    EXPECT_EQ(glyph.width, e.width);
    EXPECT_EQ(glyph.height, 77U);
    ASSERT_EQ(glyph.bits.size(), e.hex);
    EXPECT_TRUE(std::all_of(glyph.bits.begin(), glyph.bits.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }));
    std::uint32_t top = 77, bottom = 0, left = glyph.width, right = 0;
    const std::size_t count = static_cast<std::size_t>(glyph.width) * glyph.height;
    // Bits run on from row to row without padding, so the index alone gives the place: at width
    // 59, bit 59 is row 1, column 0.
    for (std::size_t at = 0; at < glyph.bits.size() * 4; ++at) {
      const int digit = std::stoi(std::string(1, glyph.bits[at / 4]), nullptr, 16);
      // The highest bit of a hex digit is the leftmost pixel. For `at` = 1 the shift is 2, the
      // second bit from the left.
      if (((digit >> (3 - at % 4)) & 1) == 0) continue;
      // Rounding up to whole digits leaves up to 3 spare bits at the end, such as 4544 - 4543 = 1
      // at width 59, and they must be 0.
      ASSERT_LT(at, count) << "a bit set after the last pixel";
      const auto row = static_cast<std::uint32_t>(at / glyph.width);
      const auto column = static_cast<std::uint32_t>(at % glyph.width);
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      right = std::max(right, column);
    }
    EXPECT_GE(top, e.top_min);
    EXPECT_LE(top, e.top_max);
    EXPECT_GE(bottom, e.bottom_min);
    EXPECT_LE(bottom, e.bottom_max);
    EXPECT_GE(left, e.left_min);
    EXPECT_LE(right, e.right_max);
  }
}

}  // namespace
}  // namespace mireudam::scan
