/*
 * Binds the four calls of a form reading to the fields and rows code through lambdas that capture
 * nothing, so a copied FormReading shares no state with the first.
 */
#include "scan/session/form_reading.h"

#include "scan/fields/edge_blobs.h"
#include "scan/fields/name_columns.h"
#include "scan/fields/ruling_lines.h"

namespace mireudam::scan {

FormReading program_form_reading() {
  FormReading form;
  form.field_scan = [](const std::vector<ocr::OcrWord>& words, const ocr::RgbPicture& upright,
                       float width, float height) {
    // The picture is halved but width and height are handed on unchanged, still in the units the
    // caller gave them in.
    return page_field_scan(words, half_gray_image(upright), width, height, true);
  };
  form.table_rows = [](const PageFieldScan& page, const std::vector<ocr::OcrWord>& words) {
    return find_table_rows(page, words);
  };
  form.label_boxes = [](const PageFieldScan& page, const std::vector<ocr::OcrWord>& words) {
    return find_label_boxes(page, words);
  };
  form.edge_writing = [](const ocr::RgbPicture& upright) { return find_edge_blobs(upright); };
  return form;
}

}  // namespace mireudam::scan
