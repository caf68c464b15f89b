// Page pictures as the scan's finishing, its previews and its page analysis decode them: the
// bounded JPEG decoder of the page codec, the one sentence a teacher sees when a page picture
// cannot be opened or made, and the teacher's hidden areas painted on a kept page. Pure
// functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "ocr/picture_codec.h"
#include "storage/records/scan_fields.h"
#include "util/result.h"

namespace mireudam::scan {

// "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요."
extern const std::string_view kUnreadablePicture;

// The failure's own text when it has one (not empty), else kUnreadablePicture.
std::string picture_error_text(std::optional<std::string_view> failure);

// The RGB picture of a page JPEG; fails with picture_error_text of the decoder's text
// ("그림을 열지 못했습니다: {}").
Result<ocr::RgbPicture> decode_page_picture(std::string_view bytes);

// The page JPEG with each box (fractions of the picture's own width and height) painted black and
// encoded again at quality 88; without boxes the same bytes, not encoded again. Fails with
// picture_error_text of the decoder's or the encoder's text.
Result<std::string> paint_page_marks(std::string jpeg, const std::vector<storage::RelBox>& boxes);

}  // namespace mireudam::scan
