/*
 * Defines the refusal sentences as constant-initialised views of string literals, so other
 * start-up code can read them.
 */
#include "domain/page_pictures.h"

namespace mireudam::domain {

const std::string_view kInvalidPagePicture =
    "보낼 그림이 올바르지 않습니다(쪽 그림 JPEG 한 장, 조각 8개까지, 24MB까지).";
const std::string_view kPageMaskingFailed =
    "이 쪽은 보내지 않았어요. 보내기 전에 PC 안에서 글자를 읽어 이름을 가려야 하는데, 그러지 "
    "못했습니다. 다시 해 보거나 사진을 다시 넣어 주세요.";

}  // namespace mireudam::domain
