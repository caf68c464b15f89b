#include "ocr/page_sending.h"

#include <algorithm>
#include <cmath>

#include "ocr/picture_codec.h"
#include "util/base64.h"

namespace mireudam::ocr {

namespace {

constexpr double kLongestSide = 1600.0;

ai::AiError invalid_picture() {
  return ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::string(domain::kInvalidPagePicture));
}

std::uint32_t scaled_side(std::uint32_t side, double scale) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * scale)));
}

// The part cut out, scaled down when its longer side passes 1,600 pixels.
RgbPicture part_picture(const RgbPicture& page, const domain::PagePart& part) {
  RgbPicture cut = cut_rows(page, part.top, part.bottom);
  const double scale =
      std::min(1.0, kLongestSide / std::max<std::uint32_t>(cut.width, cut.height));
  if (scale >= 1.0) return cut;
  return resize_linear(cut, scaled_side(cut.width, scale), scaled_side(cut.height, scale));
}

}  // namespace

bool parts_cover_picture(const std::vector<domain::PagePart>& parts, std::uint32_t height) {
  if (parts.empty() || parts.size() > 8) return false;
  if (parts.front().top != 0 || parts.back().bottom != height) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].top >= parts[i].bottom || parts[i].bottom > height) return false;
    if (i > 0 && (parts[i].top < parts[i - 1].top || parts[i].top > parts[i - 1].bottom)) {
      return false;
    }
  }
  return true;
}

Result<domain::PreparedPictures, ai::AiError> prepare_page_for_sending(
    std::string_view base64_jpeg, const std::vector<domain::PagePart>& parts) {
  const auto bytes = util::base64_decode(base64_jpeg);
  if (!bytes) return fail(invalid_picture());
  auto page = decode_picture(*bytes);
  if (!page) return fail(invalid_picture());  // the decoder's own text is not shown
  if (!parts_cover_picture(parts, page->height)) return fail(invalid_picture());
  domain::PreparedPictures prepared;
  for (const domain::PagePart& part : parts) {
    auto jpeg = encode_jpeg(part_picture(*page, part));
    if (!jpeg) {
      ai::AiError error = ai::plain_ai_error(ai::AiErrorCode::kDeidFailed,
                                             std::string(domain::kPageMaskingFailed));
      error.detail = std::move(jpeg).error();
      error.retryable = true;
      return fail(std::move(error));
    }
    prepared.parts.push_back(util::base64_encode(*jpeg));
  }
  return prepared;
}

}  // namespace mireudam::ocr
