// Handwriting near the left, bottom and right edges of a page: the page turned so that each edge
// is on top, the ink blobs of its top band found there, and their boxes brought back to the page.
// The scan session labels them "top blob (edge)" fields when the labels did not settle how the
// page is turned. Pure; any thread.
#pragma once

#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"

namespace mireudam::scan {

// Boxes in `picture`'s own pixels, 10 pixels wider each way than the blob and not clamped to the
// picture; turns 1, 2, 3 in order (left edge, bottom edge, right edge), then blob order.
std::vector<ocr::Box> find_edge_blobs(const ocr::RgbPicture& picture);

}  // namespace mireudam::scan
