/*
 * Copies each pixel into a new buffer at its turned position, with width and height swapped for
 * odd turns.
 */
#include "ocr/quarter_turns.h"

#include <cstddef>

namespace mireudam::ocr {

RgbPicture rotate_quarter_turns(const RgbPicture& picture, std::uint8_t turns) {
  const unsigned k = turns % 4u;
  if (k == 0) return picture;
  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  RgbPicture out;
  out.width = k == 2 ? w : h;
  out.height = k == 2 ? h : w;
  out.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t tx = 0;
      std::uint32_t ty = 0;
      // In a picture 4 wide and 2 high, the top right pixel (3, 0) goes to (1, 3), the bottom
      // right of the 2 by 4 result.
      if (k == 1) {
        tx = h - 1 - y;
        ty = x;
      } else if (k == 2) {
        tx = w - 1 - x;
        ty = h - 1 - y;
      } else {
        // Three turns send the same pixel (3, 0) to (0, 0).
        tx = y;
        ty = w - 1 - x;
      }
      const std::size_t from = (static_cast<std::size_t>(y) * w + x) * 3;
      const std::size_t to = (static_cast<std::size_t>(ty) * out.width + tx) * 3;
      out.pixels[to] = picture.pixels[from];
      out.pixels[to + 1] = picture.pixels[from + 1];
      out.pixels[to + 2] = picture.pixels[from + 2];
    }
  }
  return out;
}

}  // namespace mireudam::ocr
