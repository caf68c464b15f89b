// Pixel operations on page pictures: painting boxes pure black, and recording where a masked
// picture is pure black as runs per row, so that a read page is kept as its unmasked JPEG and
// these runs instead of a second decoded picture. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"

namespace mireudam::ocr {

// One horizontal run of pure black pixels: columns [first, end) of `row`.
struct BlackRun {
  std::uint32_t row = 0;
  std::uint32_t first = 0;
  std::uint32_t end = 0;

  bool operator==(const BlackRun&) const = default;
};

// Paints every box black, in place: columns floor(x) to ceil(x + w) − 1 and rows floor(y) to
// ceil(y + h) − 1, clamped to the picture (a value that is not a number counts as 0). An empty
// or inverted box paints nothing.
void paint_boxes_black(RgbPicture& picture, const std::vector<Box>& boxes);

// The runs of pixels whose red, green and blue are all 0, in row order and then column order;
// a run open at a row's end closes at the width. The pixel buffer must hold width × height × 3
// bytes.
std::vector<BlackRun> find_black_runs(const RgbPicture& picture);

// Paints the runs black again (columns past the width or rows past the height are left out).
void paint_black_runs(RgbPicture& picture, const std::vector<BlackRun>& runs);

}  // namespace mireudam::ocr
