// Numbers of a workbook as a spreadsheet shows them: the number format of each cell style, read
// from the styles part, and a value written through its format. A date or time is written in
// the one form every reader understands ("2010-03-01", "08:30", "2024-05-07 14:05:09"); other
// numbers with the decimals, grouping, percent sign, exponent and literal text their format
// shows; the general format with up to 10 significant digits (integers below 1e15 whole).
// Pure functions; any thread.
//
// Format: "xl/styles.xml" holds `numFmt` elements (numFmtId, formatCode) and the `cellXfs` list
// whose n-th `xf` is the style a cell's s attribute n names; ids below 164 are built in. The
// workbook part's `workbookPr` date1904 attribute moves day 0 to 1904-01-01.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mireudam::office {

struct CellFormats {
  std::vector<std::string> codes;  // per cell style, its format code ("General" when unknown)
  bool date1904 = false;
};

// The formats of a styles part and a workbook part; empty or damaged markup gives no styles
// (every number then shows in the general format). Never fails.
CellFormats read_cell_formats(std::string_view styles_xml, std::string_view workbook_xml);

// The format code of the cell style named by `style` (an s attribute), "General" when none.
std::string_view style_format(const CellFormats& formats, const std::string* style);

// `value` as the format `code` shows it; `stored` is the cell's own text, kept for the text
// format and for values no format can show (a date before 1900 or after 9999).
std::string shown_number(double value, std::string_view stored, std::string_view code,
                         bool date1904);

}  // namespace mireudam::office
