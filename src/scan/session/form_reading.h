// The calls through which the scan session reads one upright form page: the page's hidden areas,
// its name and number fields, its header flag, the rows of a class table, the label columns and
// the writing near the edges. The reading itself (labels, ruling lines, value boxes) lives in the
// fields and rows code; the session reaches it only through FormReading, whose members left empty
// read nothing (tests), and `program_form_reading` gives the program's own. The functions of a
// FormReading are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "scan/fields/page_field_scan.h"
#include "scan/rows/table_rows.h"

namespace mireudam::scan {

struct FormReading {
  // The page reading of the upright words on the upright picture of width × height.
  std::function<PageFieldScan(const std::vector<ocr::OcrWord>& words,
                              const ocr::RgbPicture& upright, float width, float height)>
      field_scan;
  // The rows of a ruled class table on the page; empty when there is none.
  std::function<std::vector<NameCell>(const PageFieldScan& page,
                                      const std::vector<ocr::OcrWord>& words)>
      table_rows;
  // Per label word off presenter lines, in order, the words lying below it.
  std::function<std::vector<std::vector<ocr::OcrWord>>(const PageFieldScan& page,
                                                       const std::vector<ocr::OcrWord>& words)>
      label_boxes;
  // Small pieces of writing near the other three edges of the upright picture.
  std::function<std::vector<ocr::Box>(const ocr::RgbPicture& upright)> edge_writing;
};

// The program's form reading: the page field scan over the half-size gray copy (with the ink
// blobs near the top), the class table's rows, the words under each label, the edge blobs.
FormReading program_form_reading();

}  // namespace mireudam::scan
