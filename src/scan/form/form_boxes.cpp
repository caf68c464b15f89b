/*
 * Turns a colour page into gray, scales a form's relative box to page pixels and cuts boxes out of
 * gray pictures. form_box_pixels has find_box_rules look for printed lines near the box's top and
 * bottom, then pulls each edge inside the line found. Float positions become pixels through
 * saturating_u32 before they are limited to the picture.
 */
#include "scan/form/form_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace mireudam::scan {
namespace {

constexpr std::uint32_t kSideInset = 6;
constexpr std::uint32_t kRuleInset = 4;
constexpr std::uint8_t kDark = 128;

// Rows from..to − 1 whose dark pixels between left and right are more than 0.6 of the columns.
struct FoundRules {
  std::optional<std::uint32_t> top;
  std::optional<std::uint32_t> bottom;
};

// The integer comparison makes the limit strict: of 100 columns, 60 dark ones are not enough and
// 61 are. Needs left <= right <= page.width, as the subtraction is unsigned.
bool is_rule_row(const ocr::GrayPicture& page, std::uint32_t row, std::uint32_t left,
                 std::uint32_t right) {
  const std::uint8_t* line = page.pixels.data() + static_cast<std::size_t>(row) * page.width;
  std::uint64_t dark = 0;
  for (std::uint32_t column = left; column < right; ++column) {
    if (line[column] < kDark) ++dark;
  }
  // dark / columns > 0.6, exactly.
  return dark * 10 > static_cast<std::uint64_t>(right - left) * 6;
}

FoundRules find_box_rules(const ocr::GrayPicture& page, std::uint32_t left, std::uint32_t right,
                          std::uint32_t from, std::uint32_t to, std::uint32_t mid) {
  FoundRules rules;
  for (std::uint32_t row = from; row < to; ++row) {
    if (!is_rule_row(page, row, left, right)) continue;
    // A later row overwrites the top, so the rule nearest the middle wins: a line covering rows
    // 100 to 102 gives 102. Below the middle the first hit is already the nearest.
    if (row < mid) {
      rules.top = row;
    } else {
      rules.bottom = row;
      break;
    }
  }
  return rules;
}

}  // namespace

std::uint32_t saturating_u32(double value) {
  // The negated test also catches NaN; casting NaN or an out-of-range double to an integer is
  // undefined behaviour.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

ocr::GrayPicture to_gray_image(const ocr::RgbPicture& picture) {
  ocr::GrayPicture gray;
  gray.width = picture.width;
  gray.height = picture.height;
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  gray.pixels.resize(count);
  const std::uint8_t* rgb = picture.pixels.data();
  for (std::size_t i = 0; i < count; ++i, rgb += 3) {
    // The weights add up to 65536, so the shift divides by their sum, 32768 rounds to nearest, and
    // white stays 255.
    const std::uint32_t sum = 19595u * rgb[0] + 38470u * rgb[1] + 7471u * rgb[2] + 32768u;
    gray.pixels[i] = static_cast<std::uint8_t>(sum >> 16);
  }
  return gray;
}

SnappedBox form_box_pixels(const ocr::GrayPicture& page, const storage::RelBox& box) {
  const auto width = static_cast<float>(page.width);
  const auto height = static_cast<float>(page.height);
  const std::uint32_t left0 = saturating_u32(box.x * width);
  const std::uint32_t left = std::min(left0, page.width);
  const std::uint32_t right = std::min(saturating_u32((box.x + box.w) * width), page.width);
  // With y 0.10 and h 0.05 on a page 1000 rows high, the search covers about rows 70 to 180 and
  // splits near 125. Rules at 95 and 155 then give top 99, bottom 151 and height 52.
  const float band_top = (box.y - 0.6f * box.h) * height;
  const std::uint32_t from = saturating_u32(band_top > 0 ? band_top : 0.0f);
  const std::uint32_t to = std::min(saturating_u32((box.y + 1.6f * box.h) * height), page.height);
  const std::uint32_t mid = saturating_u32((box.y + 0.5f * box.h) * height);

  FoundRules rules;
  // An empty or inverted range skips the search, so right - left cannot wrap round in is_rule_row.
  if (left0 < right && from < to) rules = find_box_rules(page, left, right, from, to, mid);

  SnappedBox out;
  const std::uint32_t inner_left = left + kSideInset;
  // Guards the unsigned subtraction; a box 12 pixels wide or narrower ends with width 0.
  const std::uint32_t inner_right = right > kSideInset ? right - kSideInset : 0;
  out.x = static_cast<float>(inner_left);
  out.w = inner_right > inner_left ? static_cast<float>(inner_right - inner_left) : 0.0f;
  const std::uint32_t top = rules.top ? *rules.top + kRuleInset : saturating_u32(box.y * height);
  const std::uint32_t bottom =
      rules.bottom ? (*rules.bottom > kRuleInset ? *rules.bottom - kRuleInset : 0)
                   : saturating_u32((box.y + box.h) * height);
  out.y = static_cast<float>(top);
  out.h = bottom > top ? static_cast<float>(bottom - top) : 0.0f;
  out.snapped = static_cast<std::uint8_t>((rules.top ? 1 : 0) + (rules.bottom ? 1 : 0));
  return out;
}

ocr::GrayPicture crop_box_image(const ocr::GrayPicture& picture, const ocr::Box& box) {
  const std::uint32_t width = picture.width;
  const std::uint32_t height = picture.height;
  // Stopping at width - 1 keeps left + 1 within the picture, so the clamp below has valid bounds;
  // on an empty picture width - 1 would wrap round.
  const std::uint32_t left = std::min(saturating_u32(std::fmax(box.x, 0.0f)), width - 1);
  const std::uint32_t top = std::min(saturating_u32(std::fmax(box.y, 0.0f)), height - 1);
  const std::uint32_t right =
      std::clamp(saturating_u32(std::fmax(box.x + box.w, 0.0f)), left + 1, width);
  const std::uint32_t bottom =
      std::clamp(saturating_u32(std::fmax(box.y + box.h, 0.0f)), top + 1, height);
  ocr::GrayPicture crop;
  crop.width = right - left;
  crop.height = bottom - top;
  crop.pixels.reserve(static_cast<std::size_t>(crop.width) * crop.height);
  for (std::uint32_t row = top; row < bottom; ++row) {
    const std::uint8_t* line = picture.pixels.data() + static_cast<std::size_t>(row) * width;
    crop.pixels.insert(crop.pixels.end(), line + left, line + right);
  }
  return crop;
}

}  // namespace mireudam::scan
