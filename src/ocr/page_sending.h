// The pictures of one page that may leave the PC, made from the page's base64 JPEG and the parts
// it is cut into: decoded, the parts checked, and, when masking terms are given, the page read in
// its four quarter turns, every name found painted black (a page not read well enough is refused),
// then each part cut at full width, scaled so that its longer side is at most 1,600 pixels (never
// enlarged), encoded as JPEG and as base64. Without terms (a material marked as holding no
// personal data, a page the teacher consented to send, a stored scan page painted when it was
// read) nothing is read or painted. Nothing is written to disk.
// Any thread; blocks while the engine reads. Callers run it on the blocking pool.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "deid/picture_masking.h"
#include "domain/page_pictures.h"
#include "ocr/name_boxes.h"
#include "platform/ocr_engine.h"
#include "util/result.h"

namespace mireudam::ocr {

struct PreparedPage {
  std::vector<std::string> parts;             // one standard base64 JPEG per part, in order
  std::optional<std::vector<NameBox>> boxes;  // with terms: what was found and painted
};

// The boxes of a page's form fields to paint as well, found from the page and its readings (in
// the page's own pixels): a name written by hand beside its label is no text the search finds.
using FormFieldFinder =
    std::function<std::vector<Box>(const RgbPicture&, const std::vector<TurnReading>&)>;

// The refusal of a page read with terms that the PC could not read well enough:
// "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요."
extern const std::string_view kUnreadablePagePicture;

// UNKNOWN domain::kInvalidPagePicture (not retryable) for a text that is not canonical base64, bytes
// that are not a JPEG, or parts that do not cover the picture: 1 to 8 parts, the first from row
// 0, the last to the picture's height, each non-empty, each starting within the one before it;
// checked before anything is read. With terms: DEID_FAILED kUnreadablePagePicture (not
// retryable) for a page not read well enough; DEID_FAILED domain::kPageMaskingFailed (retryable)
// with the recognition failure as detail. DEID_FAILED domain::kPageMaskingFailed with the
// encoder's text as detail when a part cannot be encoded. With terms and `form_fields`, the boxes
// it finds are painted black too (they are not among `boxes`, which carry the texts found).
Result<PreparedPage, ai::AiError> prepare_page_for_sending(
    platform::OcrEngine& engine, std::string_view base64_jpeg,
    const std::vector<domain::PagePart>& parts, const deid::PictureMaskTerms* terms,
    const FormFieldFinder* form_fields = nullptr);

// The road without terms, as the transcription's boundary sees it (no `boxes`).
Result<domain::PreparedPictures, ai::AiError> prepare_page_for_sending(
    std::string_view base64_jpeg, const std::vector<domain::PagePart>& parts);

// Whether `parts` cover a picture of `height` rows as above.
bool parts_cover_picture(const std::vector<domain::PagePart>& parts, std::uint32_t height);

// The boxes as rows of the page of `height` for the transcription's restoring: top =
// floor(max(y, 0)), bottom = min(ceil(y + h), height), the texts unchanged.
std::vector<domain::MaskedBox> masked_rows(const std::vector<NameBox>& boxes, std::uint32_t height);

}  // namespace mireudam::ocr
