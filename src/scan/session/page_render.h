// The finished form of one page of a live scan session, as the page store keeps it and the
// previews show it: the page's upright picture from its page file, the names found while reading
// painted black again from their runs, the analysis's hidden boxes and the teacher's hidden areas
// painted black, and each known student's name covered by the stamp of the student's alias.
// Reads the entry's page file (one page's JPEG and runs at a time) and nothing else; pure
// otherwise. Any thread, without the sessions mutex when the entry is a copy.
#pragma once

#include "ocr/picture_codec.h"
#include "scan/session/scan_session.h"
#include "util/result.h"

namespace mireudam::scan {

// The rendered page. Fails with the page file's sentence, or with the picture failure text of the
// decoder's ("그림을 열지 못했습니다: {}").
Result<ocr::RgbPicture> render_scan_page(const ScanPageEntry& entry);

}  // namespace mireudam::scan
