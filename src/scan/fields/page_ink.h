// Ink on a form page with its ruling lines left out, measured on the half-size gray copy: in one
// pixel row, inside a box, in blobs near the top of the page, and a field box grown over the
// handwriting above and below it. A half-size pixel is ink when it is at most the paper level
// − 35 (so a page darker than that holds none). Positions are full-size pixels. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/gray_picture.h"
#include "ocr/ocr_types.h"
#include "scan/fields/ruling_lines.h"

namespace mireudam::scan {

struct InkBlob {
  ocr::Box box;           // full-size pixels, whole multiples of 4
  std::int32_t ink = 0;   // 16 × its 4 × 4 cells that hold ink
};

// Ink pixels of half-size row `row` between full-size x `left` and `right`, leaving out those
// within 5 pixels of a ruling line; 0 for a row outside the picture.
std::uint64_t row_ink_count(const ocr::GrayPicture& gray, const RulingLines& lines,
                            std::int64_t row, float left, float right);

// `box` extended down by at most `down` and up by at most `up` pixels while rows hold ink, gaps
// of up to 6 empty half-size rows crossed (1 once a long rule is passed), and 4 pixels added at
// each end; x and w never change.
ocr::Box grow_field_box(const ocr::GrayPicture& gray, const RulingLines& lines, const ocr::Box& box,
                        float up, float down);

// 4 × the ink pixels inside `box` that lie more than 4 pixels off every ruling line.
std::uint32_t box_ink_amount(const ocr::GrayPicture& gray, const ocr::Box& box,
                             const RulingLines& lines);

// Blobs of ink above full-size y `limit`: 4 × 4-pixel cells holding ink, each spread by 3 cells
// each way, joined 4-connected; a blob needs more than 5 inked cells. In discovery order.
std::vector<InkBlob> find_ink_blobs(const ocr::GrayPicture& gray, const RulingLines& lines,
                                    float limit);

}  // namespace mireudam::scan
