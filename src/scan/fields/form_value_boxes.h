// The boxes beside a page's name and number labels, for painting them before a page picture
// leaves the PC: whatever a student wrote there by hand is not text the name search can find.
// Pure; any thread (the blocking pool).
#pragma once

#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"

namespace mireudam::scan {

// Every value box beside a name or number label (a presenter's too: a presenter is a student) of
// `page` turned the way its labels settle, in `page`'s own pixels; none when no reading holds a
// label.
std::vector<ocr::Box> form_value_boxes(const ocr::RgbPicture& page,
                                       const std::vector<ocr::TurnReading>& readings);

}  // namespace mireudam::scan
