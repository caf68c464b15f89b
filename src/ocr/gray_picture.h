// A gray page picture: one byte per pixel, rows from the top, 0 black and 255 white. The scan
// code measures ruling lines and ink on half-size copies of this form, and crops of it go to the
// handwriting recogniser. Plain value type.
#pragma once

#include <cstdint>
#include <vector>

namespace mireudam::ocr {

struct GrayPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height bytes
};

}  // namespace mireudam::ocr
