/*
 * Gives the boxes of a page's name and number fields, passing a field that was not read on as an
 * empty optional.
 */
#include "scan/session/scan_session.h"

namespace mireudam::scan {

std::optional<ocr::Box> page_name_field_box(const ScanPageEntry& entry) {
  if (!entry.reading.name_box) return std::nullopt;
  return entry.reading.name_box->box;
}

std::optional<ocr::Box> page_number_field_box(const ScanPageEntry& entry) {
  if (!entry.reading.number_box) return std::nullopt;
  return entry.reading.number_box->box;
}

}  // namespace mireudam::scan
