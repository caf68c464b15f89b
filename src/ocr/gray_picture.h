// A gray picture: one byte per pixel, 0 black and 255 white, rows from the top. The page analysis
// works on gray copies of page pictures and on crops of their boxes. Value type.
#pragma once

#include <cstdint>
#include <vector>

namespace mireudam::ocr {

struct GrayPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height bytes, rows top to bottom
};

}  // namespace mireudam::ocr
