// The small pictures of a scan report, for the teacher's own screen: a page scaled to a longest
// side and a gray crop, each as a JPEG in standard base64 with "=" padding and no prefix. Pure
// functions; any thread (the blocking pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ocr/gray_picture.h"
#include "ocr/picture_codec.h"

namespace mireudam::scan {

// `picture` scaled down (bilinear) so that its longer side is at most `side`, as base64 JPEG;
// none when it cannot be encoded (a side of 0 or past the encoder's limit).
std::optional<std::string> scaled_jpeg_base64(const ocr::RgbPicture& picture, std::uint32_t side);

// The gray crop as an RGB picture of equal channels, scaled to a longest side of 360.
std::optional<std::string> gray_crop_jpeg(const ocr::GrayPicture& crop);

}  // namespace mireudam::scan
