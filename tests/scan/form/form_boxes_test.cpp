/*
 * Checks how a box given as shares of a page becomes whole pixels, how its edges snap to ruled
 * lines, and how pictures are cropped and turned gray. The pages are made in memory: white_page
 * gives a blank one and dark_row paints lines on it. Each test builds its own picture and compares
 * exact numbers, so a change in rounding or clamping shows up here.
 */
#include "scan/form/form_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace mireudam::scan {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ocr::GrayPicture white_page(std::uint32_t width, std::uint32_t height) {
  // The product is taken in size_t, since two 32-bit sides multiplied as 32-bit numbers could
  // wrap.
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 255)};
}

// Row `row` dark (0) over columns [from, to).
void dark_row(ocr::GrayPicture& page, std::uint32_t row, std::uint32_t from, std::uint32_t to) {
  // Nothing is painted when from is not below to. There is no bounds check, so row and to must lie
  // inside the page.
  for (std::uint32_t column = from; column < to; ++column) {
    page.pixels[std::size_t{row} * page.width + column] = 0;
  }
}

TEST(FormBoxesTest, SaturatingTruncation) {
  struct Case {
    double value;
    std::uint32_t expected;
  };
  // Casting a double outside the target's range is undefined in C++, hence the clamped ends and
  // the 0 for NaN.
  const Case kCases[] = {{0.0, 0},
                         {-3.5, 0},
                         {std::nan(""), 0},
                         {7.9, 7},
                         {4294967295.0, 4294967295u},
                         {1e12, 4294967295u},
                         {std::numeric_limits<double>::infinity(), 4294967295u},
                         {-std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(saturating_u32(c.value), c.expected);
  }
}

TEST(FormBoxesTest, BoxPlacedAndSnappedToRules) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> rules;  // full-width dark rows
    storage::RelBox box;
    SnappedBox expected;
  };
  // On a 1000 by 1000 page this is x 100, y 200, 300 wide and 50 high. Each side moves in by 6,
  // giving x 106 and width 288. A rule moves its edge 4 pixels inward: 198 gives top 202, 250
  // gives bottom 246, so the height is 44. The last number counts snapped edges.
  const storage::RelBox box{0.1f, 0.2f, 0.3f, 0.05f};
  const Case kCases[] = {
      {"no rules", {}, box, {106, 200, 288, 50, 0}},
      {"rules above and below", {198, 250}, box, {106, 202, 288, 44, 2}},
      {"lowest rule above the middle", {180, 198}, box, {106, 202, 288, 48, 1}},
      {"first rule at or below the middle", {250, 260}, box, {106, 200, 288, 46, 1}},
      {"a box at most 12 pixels wide", {}, {0.1f, 0.2f, 0.012f, 0.05f}, {106, 200, 0, 50, 0}},
      {"x NaN measures no row", {198, 250}, {kNaN, 0.2f, 0.3f, 0.05f}, {6, 200, 0, 50, 0}},
      {"rules outside the band", {160, 290}, box, {106, 200, 288, 50, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ocr::GrayPicture page = white_page(1000, 1000);
    for (std::uint32_t row : c.rules) dark_row(page, row, 0, 1000);
    EXPECT_EQ(form_box_pixels(page, c.box), c.expected);
  }
}

TEST(FormBoxesTest, ARowDarkOverExactlySixTenthsIsNoRule) {
  // The box spans columns 100 … 399: 180 of 300 is 0.6, 181 is more.
  ocr::GrayPicture page = white_page(1000, 1000);
  // The upper rule fails the share test, so y stays 200; the lower one passes and moves the bottom
  // to 246, leaving height 46.
  dark_row(page, 198, 100, 280);
  dark_row(page, 250, 100, 281);
  const SnappedBox placed = form_box_pixels(page, {0.1f, 0.2f, 0.3f, 0.05f});
  EXPECT_EQ(placed.snapped, 1);
  EXPECT_EQ(placed.y, 200);
  EXPECT_EQ(placed.h, 46);
}

TEST(FormBoxesTest, CropClampedToThePicture) {
  ocr::GrayPicture page{100, 50, {}};
  // Each pixel holds its own column number, so a crop's first pixel tells where the crop begins.
  for (std::uint32_t i = 0; i < 100 * 50; ++i) page.pixels.push_back(static_cast<std::uint8_t>(i % 100));
  struct Case {
    std::string name;
    ocr::Box box;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t first;  // the crop's first pixel: its column in the page (rows repeat)
  };
  // A crop keeps at least one pixel each way, even for an empty, outlying or NaN box.
  const Case kCases[] = {
      {"left of the picture", {-50, 10, 20, 30}, 1, 30, 0},
      {"zero size", {40, 20, 0, 0}, 1, 1, 40},
      {"past the right edge", {150, 10, 30, 5}, 1, 5, 99},
      {"inside", {10, 5, 20, 10}, 20, 10, 10},
      {"NaN", {kNaN, kNaN, kNaN, kNaN}, 1, 1, 0},
      {"covering everything", {-10, -10, 1000, 1000}, 100, 50, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ocr::GrayPicture crop = crop_box_image(page, c.box);
    EXPECT_EQ(crop.width, c.width);
    EXPECT_EQ(crop.height, c.height);
    // Must stop here on a mismatch, because front() on an empty vector is undefined.
    ASSERT_EQ(crop.pixels.size(), std::size_t{c.width} * c.height);
    EXPECT_EQ(crop.pixels.front(), c.first);
  }
}

TEST(FormBoxesTest, GrayLevelsRounded) {
  struct Case {
    std::uint8_t r, g, b, gray;
  };
  // With the usual weights 0.299, 0.587 and 0.114, pure green gives 149.7; 150 shows rounding,
  // where truncation would give 149.
  const Case kCases[] = {
      {255, 255, 255, 255}, {0, 0, 0, 0}, {255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 29}};
  ocr::RgbPicture picture{5, 1, {}};
  for (const Case& c : kCases) picture.pixels.insert(picture.pixels.end(), {c.r, c.g, c.b});
  const ocr::GrayPicture gray = to_gray_image(picture);
  ASSERT_EQ(gray.width, 5u);
  ASSERT_EQ(gray.height, 1u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(gray.pixels[i], kCases[i].gray) << i;
}

}  // namespace
}  // namespace mireudam::scan
