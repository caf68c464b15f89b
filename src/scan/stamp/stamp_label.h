// The label stamp of a name on a page picture: the box painted black, a white field cleared inside
// a black frame and the label ("학생07") drawn centred in it with the built-in bitmap font
// (scan/stamp/stamp_glyphs.h), dark ink with grey edges. Only 학, 생, the digits and "?" are drawn;
// every other character of a label is left out. A box too small for a readable label stays plain
// black. Pure: changes the picture in place, keeps no state, never fails; any thread.
#pragma once

#include <string_view>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"

namespace mireudam::scan {

// Stamps `label` over `box` (picture pixels), clipped to the picture; a box wholly outside it
// changes nothing.
void stamp_label(ocr::RgbPicture& picture, const ocr::Box& box, std::string_view label);

}  // namespace mireudam::scan
