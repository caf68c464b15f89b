#include "scan/session/form_reading.h"

namespace mireudam::scan {

void class_table_name_field(PageFieldScan& page, const std::vector<NameCell>& rows) {
  page.fields.clear();
  for (const NameCell& row : rows) page.fields.push_back({kClassTableNameCell, row.box, 0, 0});
  page.has_student_label = false;
  page.name_box.reset();
  page.alt_name_box.reset();
  page.number_box.reset();
}

}  // namespace mireudam::scan
