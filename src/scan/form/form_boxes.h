// A saved or drawn form's boxes on a page picture: the page in gray, a relative box placed on the
// page with its top and bottom fitted inside the printed rules around it, and a box cut out of a
// gray picture. Positions are pixels of the full-size page. Pure functions; any thread.
#pragma once

#include <cstdint>

#include "ocr/gray_picture.h"
#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "storage/records/scan_fields.h"

namespace mireudam::scan {

// A box placed on the page; `snapped` counts the rules found above and below it (0 to 2).
struct SnappedBox {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  std::uint8_t snapped = 0;
  bool operator==(const SnappedBox&) const = default;
};

// `value` cut towards zero to an unsigned 32-bit integer: negative values and NaN give 0, values
// past the largest give the largest.
std::uint32_t saturating_u32(double value);

// Gray = (19595 R + 38470 G + 7471 B + 32768) >> 16 per pixel.
ocr::GrayPicture to_gray_image(const ocr::RgbPicture& picture);

// The pixel box of `box` on `page`: its columns inset 6 pixels, its top 4 rows below the lowest
// rule above its middle and its bottom 4 rows above the first rule at or below the middle (a rule
// row: more than 0.6 of the box's columns below 128), searched from 0.6 box heights above it to
// 1.6 below its top; the plain placement where no rule is found. Whole numbers as floats.
SnappedBox form_box_pixels(const ocr::GrayPicture& page, const storage::RelBox& box);

// A copy of `box` of `picture` (at least 1 × 1 pixel), the box clamped to the picture first.
// `picture` must hold at least one pixel.
ocr::GrayPicture crop_box_image(const ocr::GrayPicture& picture, const ocr::Box& box);

}  // namespace mireudam::scan
