// Turning a page picture by quarter turns clockwise, for reading a photo that lies sideways or
// upside down and for painting on a turned copy. Pure; any thread.
#pragma once

#include <cstdint>

#include "ocr/picture_codec.h"

namespace mireudam::ocr {

// A new picture turned by `turns` mod 4 quarter turns clockwise; turn 1 sends (x, y) to
// (height − 1 − y, x). The source is not changed.
RgbPicture rotate_quarter_turns(const RgbPicture& picture, std::uint8_t turns);

}  // namespace mireudam::ocr
