// The pictures of one page that may leave the PC, made from the page's base64 JPEG and the parts
// it is cut into: decoded, the parts checked, each part cut at full width, scaled so that its
// longer side is at most 1,600 pixels (never enlarged), encoded as JPEG and as base64. This is
// the road of a page that goes out without a name search (a material marked as holding no
// personal data, a page the teacher consented to send, a stored scan page painted when it was
// read); the name search with its painting joins it once the OCR masking is there.
// Pure; any thread. Callers run it on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/page_pictures.h"
#include "providers/ai_error.h"
#include "util/result.h"

namespace mireudam::ocr {

// UNKNOWN domain::kInvalidPagePicture (not retryable) for a text that is not canonical base64, bytes
// that are not a JPEG, or parts that do not cover the picture: 1 to 8 parts, the first from row
// 0, the last to the picture's height, each non-empty, each starting within the one before it.
// DEID_FAILED domain::kPageMaskingFailed (retryable) with the encoder's text as detail when a part
// cannot be encoded. No `boxes` in the result.
Result<domain::PreparedPictures, ai::AiError> prepare_page_for_sending(
    std::string_view base64_jpeg, const std::vector<domain::PagePart>& parts);

// Whether `parts` cover a picture of `height` rows as above.
bool parts_cover_picture(const std::vector<domain::PagePart>& parts, std::uint32_t height);

}  // namespace mireudam::ocr
