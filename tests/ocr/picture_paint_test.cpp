/*
 * Checks painting black boxes into an RGB picture, finding the black pixels again as runs, and
 * painting those runs into another picture. The tests build small pictures in memory and compare
 * pixels afterwards. The last test joins the functions: boxes go onto a copy, the runs found there
 * go onto the original, and both must then be black in the same places.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ocr/picture_paint.h"

namespace mireudam::ocr {
namespace {

RgbPicture white(std::uint32_t width, std::uint32_t height) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3, 255)};
}

bool black_at(const RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
  return picture.pixels[at] == 0 && picture.pixels[at + 1] == 0 && picture.pixels[at + 2] == 0;
}

// The painted pixels as (first column, end column, first row, end row); all 0 when none.
struct Painted {
  std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool operator==(const Painted&) const = default;
};

Painted painted_extent(const RgbPicture& picture) {
  // The start values are inverted, so the first black pixel replaces all four. The ends are
  // exclusive: a single black pixel at (7, 3) gives {7, 8, 3, 4}.
  Painted out{picture.width, 0, picture.height, 0};
  bool any = false;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      if (!black_at(picture, x, y)) continue;
      any = true;
      out = {std::min(out.x0, x), std::max(out.x1, x + 1), std::min(out.y0, y),
             std::max(out.y1, y + 1)};
    }
  }
  // Without a black pixel the inverted start values would still be in out, and they would not
  // equal the {} that the cases expect.
  return any ? out : Painted{};
}

TEST(PicturePaintTest, BoxesPaintTheCoveredPixelsClampedToThePicture) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Box box;
    Painted expected;
  };
  // A box is x, y, width, height. In the first case 10.2 + 3.1 = 13.3 touches columns 10 to 13, so
  // the end is 14; 5.7 + 2.2 = 7.9 touches rows 5 to 7, so the end is 8.
  const Case kCases[] = {
      {"fractional edges reach outwards", {10.2F, 5.7F, 3.1F, 2.2F}, {10, 14, 5, 8}},
      {"left of the picture starts at column 0", {-4, 2, 10, 3}, {0, 6, 2, 5}},
      {"past the right and bottom edges", {36, 26, 100, 100}, {36, 40, 26, 30}},
      {"width 0 at an integral x", {7, 3, 0, 5}, {}},
      {"inverted", {20, 3, -5, 5}, {}},
      {"not a number", {nan, nan, nan, nan}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RgbPicture picture = white(40, 30);
    paint_boxes_black(picture, {c.box});
    EXPECT_EQ(painted_extent(picture), c.expected);
  }
  RgbPicture untouched = white(4, 4);
  paint_boxes_black(untouched, {});
  EXPECT_EQ(untouched.pixels, white(4, 4).pixels);
}

TEST(PicturePaintTest, RunsFollowTheBlackPixelsRowByRow) {
  RgbPicture picture = white(10, 3);
  paint_boxes_black(picture, {{5, 0, 5, 1}, {0, 1, 10, 1}, {1, 2, 2, 1}, {6, 2, 1, 1}});
  // A pixel that is nearly black is not black.
  picture.pixels[(2 * 10 + 9) * 3] = 1;
  // A run is row, first column, end column. Row 0 ends black at its last column and row 1 begins
  // black, yet they stay two runs, since a run does not cross rows.
  EXPECT_EQ(find_black_runs(picture),
            (std::vector<BlackRun>{{0, 5, 10}, {1, 0, 10}, {2, 1, 3}, {2, 6, 7}}));
  EXPECT_TRUE(find_black_runs(RgbPicture{0, 5, {}}).empty());
}

TEST(PicturePaintTest, RepaintingTheRunsGivesBackEveryBlackPixelOfTheMaskedPicture) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t width = 1 + random() % 50;
    const std::uint32_t height = 1 + random() % 30;
    RgbPicture original{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
      // Some pixels are black before any masking.
      const std::uint8_t value = random() % 5 == 0 ? 0 : static_cast<std::uint8_t>(random());
      original.pixels.insert(original.pixels.end(), {value, value, static_cast<std::uint8_t>(value / 2)});
    }
    RgbPicture masked = original;
    std::vector<Box> boxes;
    for (int b = 0; b < 4; ++b) {
      // The cast comes before the subtraction, because the unsigned remainder minus 5 would wrap
      // instead of going negative. Boxes start between -5 and 54, so some cross an edge or miss
      // the picture.
      boxes.push_back({static_cast<float>(random() % 60) - 5, static_cast<float>(random() % 40) - 5,
                       static_cast<float>(random() % 20), static_cast<float>(random() % 10)});
    }
    paint_boxes_black(masked, boxes);
    RgbPicture repainted = original;
    // The runs also cover pixels that were black before masking; painting those again leaves the
    // original as it was there.
    paint_black_runs(repainted, find_black_runs(masked));
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        ASSERT_EQ(black_at(repainted, x, y), black_at(masked, x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace mireudam::ocr
