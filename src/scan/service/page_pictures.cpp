/*
 * Decodes page pictures and blacks out marked areas on them, turning codec failures into text for
 * the user. paint_page_marks decodes through decode_page_picture, paints, and encodes again.
 */
#include "scan/service/page_pictures.h"

#include <utility>

#include "ocr/picture_paint.h"

namespace mireudam::scan {

const std::string_view kUnreadablePicture =
    "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요.";

// A missing or empty reason falls back to the general sentence, so the user never sees a blank
// error.
std::string picture_error_text(std::optional<std::string_view> failure) {
  if (failure.has_value() && !failure->empty()) return std::string(*failure);
  return std::string(kUnreadablePicture);
}

Result<ocr::RgbPicture> decode_page_picture(std::string_view bytes) {
  auto picture = ocr::decode_picture(bytes);
  if (!picture) return fail(picture_error_text(picture.error()));
  return std::move(*picture);
}

Result<std::string> paint_page_marks(std::string jpeg, const std::vector<storage::RelBox>& boxes) {
  // Without boxes the original bytes go back untouched, neither decoded nor compressed again.
  if (boxes.empty()) return jpeg;
  auto picture = decode_page_picture(jpeg);
  if (!picture) return fail(std::move(picture).error());
  const auto width = static_cast<float>(picture->width);
  const auto height = static_cast<float>(picture->height);
  std::vector<ocr::Box> pixels;
  pixels.reserve(boxes.size());
  for (const storage::RelBox& box : boxes) {
    // Boxes are fractions of the picture: on 2000 by 1000 pixels, x 0.1, y 0.2, w 0.5, h 0.1
    // becomes 200, 200, 1000, 100.
    pixels.push_back({box.x * width, box.y * height, box.w * width, box.h * height});
  }
  ocr::paint_boxes_black(*picture, pixels);
  auto encoded = ocr::encode_jpeg(*picture);
  if (!encoded) return fail(picture_error_text(encoded.error()));
  return std::move(*encoded);
}

}  // namespace mireudam::scan
