// Page pictures in and out of JPEG: decoding a picture file into 8-bit RGB (JPEG only, at most
// 512 MiB decoded both in the codec's form and as RGB, an orientation tag not applied) and
// encoding RGB as a baseline JPEG of quality 88 with 4:4:4 sampling, the standard Huffman tables
// and a JFIF 1.02 header. Pure functions over libturbojpeg; any thread (each call has its own
// codec handle). Callers run them on the blocking pool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::ocr {

struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, three bytes per pixel
};

// Fails with "그림을 열지 못했습니다: {codec's text}".
Result<RgbPicture> decode_picture(std::string_view bytes);

// Fails with "보낼 그림을 만들지 못했습니다: {codec's text}" (also for a side of 0 or above
// 65,535 pixels).
Result<std::string> encode_jpeg(const RgbPicture& picture);

// Rows [top, bottom) of `picture` at full width.
RgbPicture cut_rows(const RgbPicture& picture, std::uint32_t top, std::uint32_t bottom);

// `picture` resampled to width × height with a triangle (linear) filter whose reach grows with
// the reduction, so a large reduction averages every source pixel it covers.
RgbPicture resize_linear(const RgbPicture& picture, std::uint32_t width, std::uint32_t height);

}  // namespace mireudam::ocr
