/*
 * Shrinks pictures and packs them as base64 JPEG text. A gray crop is first widened to three equal
 * channels and then takes the same path as a page, so both follow one scaling rule and one failure
 * rule.
 */
#include "scan/measures/report_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "util/base64.h"

namespace mireudam::scan {
namespace {

constexpr std::uint32_t kCropSide = 360;

std::uint32_t scaled_side(std::uint32_t side, float scale) {
  // The short side of a thin picture can round to 0, which would leave no pixels: 2000 by 2 scaled
  // by 0.18 gives 360 by 0.36, kept as 360 by 1.
  const float scaled = std::round(static_cast<float>(side) * scale);
  return scaled < 1 ? 1 : static_cast<std::uint32_t>(scaled);
}

}  // namespace

std::optional<std::string> scaled_jpeg_base64(const ocr::RgbPicture& picture,
                                              std::uint32_t side) {
  const std::uint32_t longest = std::max(picture.width, picture.height);
  // The cap of 1 keeps small pictures from being enlarged, and the test for 0 avoids a division by
  // zero.
  const float scale =
      longest == 0 ? 1.0f
                   : std::min(static_cast<float>(side) / static_cast<float>(longest), 1.0f);
  Result<std::string> jpeg =
      scale < 1 ? ocr::encode_jpeg(ocr::resize_linear(picture, scaled_side(picture.width, scale),
                                                      scaled_side(picture.height, scale)))
                : ocr::encode_jpeg(picture);
  if (!jpeg) return std::nullopt;
  return util::base64_encode(*jpeg);
}

std::optional<std::string> gray_crop_jpeg(const ocr::GrayPicture& crop) {
  ocr::RgbPicture rgb;
  rgb.width = crop.width;
  rgb.height = crop.height;
  rgb.pixels.reserve(crop.pixels.size() * 3);
  for (std::uint8_t level : crop.pixels) rgb.pixels.insert(rgb.pixels.end(), 3, level);
  return scaled_jpeg_base64(rgb, kCropSide);
}

}  // namespace mireudam::scan
