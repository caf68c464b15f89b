// What the reading of one upright form page gives the scan session, and the calls that make it:
// the page's hidden areas, its name and number fields, its header flag and the rows of a class
// table. The form reading itself (labels, ruling lines, value boxes) lives in the fields and rows
// code; the session reaches it only through FormReading, whose members left empty read nothing
// (no fields, no rows, no label columns, no edge writing). Plain value types; the functions of a
// FormReading are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"

namespace mireudam::scan {

// An area of the page to hide: how it was found, its box, and how far it may grow over
// handwriting above and below (0 for the areas the session adds).
struct PageField {
  std::string label;
  ocr::Box box;
  float grow_up = 0;
  float grow_down = 0;
};

// A box where the student writes a value (name or number), with the label it belongs to.
struct ValueBox {
  ocr::Box box;
  std::string label;
};

// The page reading: what the form reading found on one upright page.
struct PageFieldScan {
  std::vector<PageField> fields;
  std::vector<std::string> top_texts;
  std::vector<ocr::Box> top_word_boxes;
  std::optional<ValueBox> name_box;
  std::optional<ValueBox> alt_name_box;
  std::optional<ValueBox> number_box;
  std::uint64_t presenter_boxes = 0;
  std::uint64_t top_blobs = 0;
  float width = 0;
  float height = 0;
  float field_coverage = 0;
  bool has_student_label = false;
};

// One row of a class table: the text of its name cell and the cell's box.
struct NameCell {
  std::string text;
  ocr::Box box;
};

// "class table name cell": the reason of the hidden areas of a class table's rows.
inline constexpr const char* kClassTableNameCell = "class table name cell";

// The page becomes a class-table page: one hidden area per row (the row's box, no growth), no
// header, no name, second name or number field.
void class_table_name_field(PageFieldScan& page, const std::vector<NameCell>& rows);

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

}  // namespace mireudam::scan
