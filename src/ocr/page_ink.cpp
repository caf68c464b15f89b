/*
 * Counts the ink in each pixel row from two per-pixel marks, dark and ruled, that the platform
 * layer finds.
 */
#include "ocr/page_ink.h"

#include <cstddef>

#include "platform/ocr_ink_marks.h"

namespace mireudam::ocr {

std::vector<std::uint64_t> row_ink_profile(const RgbPicture& picture) {
  std::vector<std::uint64_t> rows(picture.height, 0);
  if (picture.width == 0 || picture.height == 0) return rows;
  const platform::InkMarks marks =
      platform::find_ink_marks(picture.pixels.data(), picture.width, picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    // Marks lie row after row without padding: at width 100, pixel 5 of row 2 is entry 205.
    const std::size_t start = static_cast<std::size_t>(y) * picture.width;
    std::uint64_t ink = 0;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      ink += marks.dark[start + x] != 0 && marks.ruled[start + x] == 0 ? 1 : 0;
    }
    rows[y] = ink;
  }
  return rows;
}

}  // namespace mireudam::ocr
