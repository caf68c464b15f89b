/*
 * Turns a base64 JPEG page into the base64 JPEG parts that are sent. Both forms of
 * prepare_page_for_sending begin with checked_page and end in encode_parts; the one given terms
 * reads, searches and paints in between. It works on a single decoded picture that is changed in
 * place, so the parts are cut from the painted pixels. A failure at any step returns an error
 * instead of the parts. masked_rows serves afterwards, turning found boxes into whole pixel rows.
 */
#include "ocr/page_sending.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/log.h"
#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "util/base64.h"

namespace mireudam::ocr {

const std::string_view kUnreadablePagePicture =
    "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요.";

namespace {

constexpr double kLongestSide = 1600.0;
constexpr std::string_view kLogTarget = "mireudam::ocr::page_sending";

ai::AiError invalid_picture() {
  return ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::string(domain::kInvalidPagePicture));
}

// The message stays a fixed sentence and the cause travels in `detail`, which may be empty because
// a search failure can carry no text.
ai::AiError masking_failed(std::string detail) {
  ai::AiError error =
      ai::plain_ai_error(ai::AiErrorCode::kDeidFailed, std::string(domain::kPageMaskingFailed));
  error.detail = std::move(detail);
  error.retryable = true;
  return error;
}

std::uint32_t scaled_side(std::uint32_t side, double scale) {
  // Rounding lets the longer side land on 1,600 exactly despite floating-point error. The floor of
  // 1 is for thin strips: 4000 × 1 at scale 0.4 would round to a height of 0, which encode_jpeg
  // refuses.
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * scale)));
}

// The part cut out, scaled down when its longer side passes 1,600 pixels.
RgbPicture part_picture(const RgbPicture& page, const domain::PagePart& part) {
  RgbPicture cut = cut_rows(page, part.top, part.bottom);
  // Each part gets its own scale: 4000 × 3000 gives 1600 / 4000 = 0.4 and becomes 1600 × 1200,
  // while 800 × 600 would give 2, is held at 1 and comes back as cut.
  const double scale =
      std::min(1.0, kLongestSide / std::max<std::uint32_t>(cut.width, cut.height));
  if (scale >= 1.0) return cut;
  return resize_linear(cut, scaled_side(cut.width, scale), scaled_side(cut.height, scale));
}

Result<std::vector<std::string>, ai::AiError> encode_parts(
    const RgbPicture& page, const std::vector<domain::PagePart>& parts) {
  std::vector<std::string> encoded;
  for (const domain::PagePart& part : parts) {
    auto jpeg = encode_jpeg(part_picture(page, part));
    // One part that cannot be encoded discards those already done, so a caller gets either every
    // part or none.
    if (!jpeg) return fail(masking_failed(std::move(jpeg).error()));
    encoded.push_back(util::base64_encode(*jpeg));
  }
  return encoded;
}

Result<RgbPicture, ai::AiError> checked_page(std::string_view base64_jpeg,
                                             const std::vector<domain::PagePart>& parts) {
  const auto bytes = util::base64_decode(base64_jpeg);
  if (!bytes) return fail(invalid_picture());
  auto page = decode_picture(*bytes);
  if (!page) return fail(invalid_picture());  // the decoder's own text is not shown
  // This needs the decoded height, so it cannot run earlier. cut_rows checks no range itself and
  // relies on it.
  if (!parts_cover_picture(parts, page->height)) return fail(invalid_picture());
  return std::move(*page);
}

}  // namespace

bool parts_cover_picture(const std::vector<domain::PagePart>& parts, std::uint32_t height) {
  if (parts.empty() || parts.size() > 8) return false;
  if (parts.front().top != 0 || parts.back().bottom != height) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].top >= parts[i].bottom || parts[i].bottom > height) return false;
    // Overlaps are allowed, gaps are not. For a height of 1000, [0, 600) and [550, 1000) pass,
    // while [0, 500) and [501, 1000) fail because row 500 would be in neither.
    if (i > 0 && (parts[i].top < parts[i - 1].top || parts[i].top > parts[i - 1].bottom)) {
      return false;
    }
  }
  return true;
}

Result<PreparedPage, ai::AiError> prepare_page_for_sending(
    platform::OcrEngine& engine, std::string_view base64_jpeg,
    const std::vector<domain::PagePart>& parts, const deid::PictureMaskTerms* terms,
    const FormFieldFinder* form_fields) {
  auto page = checked_page(base64_jpeg, parts);
  if (!page) return fail(std::move(page).error());
  PreparedPage prepared;
  if (terms != nullptr) {
    FourTurns turns = ocr_four_turns(engine, *page);
    auto found = find_names_in_ocr(*page, turns.readings, turns.first_error, parts, *terms,
                                   NameSearchMode::kSending);
    if (!found) {
      const NameSearchFailure& failure = found.error();
      // The log gets counts and a flag, not the texts that were found.
      log::info(kLogTarget, "쪽 그림을 보내지 않음",
                {{"turns_read", turns.readings.size()}, {"unreadable", failure.unreadable_page}});
      if (failure.unreadable_page) {
        return fail(ai::plain_ai_error(ai::AiErrorCode::kDeidFailed,
                                       std::string(kUnreadablePagePicture)));
      }
      return fail(masking_failed(failure.text));
    }
    log::info(kLogTarget, "쪽 그림의 이름을 가림",
              {{"turns_read", turns.readings.size()}, {"boxes", found->boxes.size()}});
    // The form's fields are found on the page as it came, before any box is painted.
    const std::vector<Box> fields =
        form_fields != nullptr && *form_fields ? (*form_fields)(*page, turns.readings)
                                               : std::vector<Box>{};
    // The painted picture must replace the page before the fields are painted; the other way
    // round, this assignment would throw the field boxes away.
    if (found->painted) *page = std::move(*found->painted);
    if (!fields.empty()) {
      log::info(kLogTarget, "쪽 그림의 이름 칸을 가림", {{"fields", fields.size()}});
      paint_ocr_boxes(*page, fields, 0);
    }
    // Set even when no name was found, so an empty list means the page was searched and an absent
    // one means it was not.
    prepared.boxes = std::move(found->boxes);
  }
  auto encoded = encode_parts(*page, parts);
  if (!encoded) return fail(std::move(encoded).error());
  prepared.parts = std::move(*encoded);
  return prepared;
}

Result<domain::PreparedPictures, ai::AiError> prepare_page_for_sending(
    std::string_view base64_jpeg, const std::vector<domain::PagePart>& parts) {
  auto page = checked_page(base64_jpeg, parts);
  if (!page) return fail(std::move(page).error());
  auto encoded = encode_parts(*page, parts);
  if (!encoded) return fail(std::move(encoded).error());
  domain::PreparedPictures prepared;
  prepared.parts = std::move(*encoded);
  return prepared;
}

std::vector<domain::MaskedBox> masked_rows(const std::vector<NameBox>& boxes,
                                           std::uint32_t height) {
  std::vector<domain::MaskedBox> rows;
  for (const NameBox& box : boxes) {
    // Rounding outwards keeps partly covered rows: y = 10.4 and h = 5.2 give top 10, bottom 16 and
    // height 6. With y = -3.5 and h = 10.2 the top is held at 0 and the bottom is 7.
    const double top = std::floor(std::max<double>(box.y, 0.0));
    const double bottom = std::min<double>(std::ceil(double{box.y} + box.h), height);
    domain::MaskedBox row;
    // A box wholly below the page, such as y = 120 on a height of 100, has its bottom above its
    // top and becomes an empty row at 100 instead of a wrapped unsigned height.
    row.top = static_cast<std::uint32_t>(std::min<double>(top, height));
    row.height = bottom > top ? static_cast<std::uint32_t>(bottom - top) : 0;
    row.texts = box.texts;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace mireudam::ocr
