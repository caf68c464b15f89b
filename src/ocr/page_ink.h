// How much ink a page holds, row by row: the dark pixels that are not on ruled lines. The name
// search compares it with what a reading explains, so that a page the PC could not read is not
// passed off as masked. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/picture_codec.h"

namespace mireudam::ocr {

// One number per pixel row (all 0 for a picture without width or height).
std::vector<std::uint64_t> row_ink_profile(const RgbPicture& picture);

}  // namespace mireudam::ocr
