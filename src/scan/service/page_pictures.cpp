#include "scan/service/page_pictures.h"

namespace mireudam::scan {

const std::string_view kUnreadablePicture =
    "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요.";

std::string picture_error_text(std::optional<std::string_view> failure) {
  if (failure.has_value() && !failure->empty()) return std::string(*failure);
  return std::string(kUnreadablePicture);
}

Result<ocr::RgbPicture> decode_page_picture(std::string_view bytes) {
  auto picture = ocr::decode_picture(bytes);
  if (!picture) return fail(picture_error_text(picture.error()));
  return std::move(*picture);
}

}  // namespace mireudam::scan
