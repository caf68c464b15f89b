/*
 * Blackens areas of a picture in place and records black areas as runs per row. Boxes and runs
 * both end in the same row filler, which checks no bounds, so each painter first clamps to the
 * picture. Runs found in a masked picture, painted on an unmasked one of the same size, give it
 * the same black pixels, including those black before masking.
 */
#include "ocr/picture_paint.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace mireudam::ocr {
namespace {

// A box edge as a pixel index: below 0 or not a number gives 0, above `side` gives `side`.
std::uint32_t clamp_edge(float value, std::uint32_t side) {
  // These tests come before the cast because converting a NaN, negative or too large float to an
  // unsigned integer is undefined.
  if (std::isnan(value) || value <= 0.0F) return 0;
  if (value >= static_cast<float>(side)) return side;
  return static_cast<std::uint32_t>(value);
}

// Needs row < height and first < end <= width; with end below first the unsigned length would wrap
// round.
void paint_row_span(RgbPicture& picture, std::uint32_t row, std::uint32_t first,
                    std::uint32_t end) {
  const std::size_t start = (static_cast<std::size_t>(row) * picture.width + first) * 3;
  std::memset(picture.pixels.data() + start, 0, static_cast<std::size_t>(end - first) * 3);
}

}  // namespace

void paint_boxes_black(RgbPicture& picture, const std::vector<Box>& boxes) {
  for (const Box& box : boxes) {
    // With x = 10.2 and w = 5.5 the edges are 10 and 16, so columns 10 to 15 turn black.
    const std::uint32_t x0 = clamp_edge(std::floor(box.x), picture.width);
    const std::uint32_t x1 = clamp_edge(std::ceil(box.x + box.w), picture.width);
    const std::uint32_t y0 = clamp_edge(std::floor(box.y), picture.height);
    const std::uint32_t y1 = clamp_edge(std::ceil(box.y + box.h), picture.height);
    if (x0 >= x1 || y0 >= y1) continue;
    for (std::uint32_t y = y0; y < y1; ++y) paint_row_span(picture, y, x0, x1);
  }
}

std::vector<BlackRun> find_black_runs(const RgbPicture& picture) {
  std::vector<BlackRun> runs;
  if (picture.width == 0) return runs;
  const std::uint8_t* pixels = picture.pixels.data();
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * picture.width * 3;
    bool open = false;
    std::uint32_t start = 0;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      if (black && !open) {
        open = true;
        start = x;
      } else if (!black && open) {
        runs.push_back({y, start, x});
        open = false;
      }
    }
    if (open) runs.push_back({y, start, picture.width});
  }
  return runs;
}

void paint_black_runs(RgbPicture& picture, const std::vector<BlackRun>& runs) {
  for (const BlackRun& run : runs) {
    if (run.row >= picture.height) continue;
    const std::uint32_t end = std::min(run.end, picture.width);
    if (run.first >= end) continue;
    paint_row_span(picture, run.row, run.first, end);
  }
}

}  // namespace mireudam::ocr
