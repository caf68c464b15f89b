// Writing an edited worksheet back: the sheet's text rebuilt from its rows' stored cell XML, and
// the package written again with every other part unchanged. Pure; any thread.
#pragma once

#include <string>

#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/internal/worksheet.h"
#include "util/result.h"

namespace mireudam::office {

// `head` (its dimension set to the used range, when there is one), the rows, `tail`. Changed
// rows lose their spans and have r set to their number.
std::string worksheet_xml(const Worksheet& sheet);
// The workbook's package with the part at `sheet.path` (ASCII case folded) replaced by
// worksheet_xml; the package writer's text on failure. `sheet` must not be prefixed.
Result<std::string> rewrite_xlsx_sheet(const Workbook& workbook, const Worksheet& sheet);

}  // namespace mireudam::office
