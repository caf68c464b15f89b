/*
 * Turns a parsed worksheet back into markup and writes the package anew with it in place of the
 * sheet's old part. The text is the head, the rows in list order and the tail. A cell goes out as
 * the markup it carries, so a change to its text field alone does not reach the output.
 */
#include "office/xlsx/internal/sheet_rewrite.h"

#include <re2/re2.h>

#include <algorithm>

#include "office/xlsx/internal/cell_ref.h"
#include "office/xml/internal/xml_attr.h"

namespace mireudam::office {
namespace {

std::string row_xml(const SheetRow& row) {
  std::string attrs = row.attrs;
  // An unchanged row keeps its attributes as read; a changed one drops the optional spans hint,
  // which its new cells may contradict, and takes its number from the field.
  if (row.changed)
    attrs = set_xml_attr(remove_xml_attr(attrs, "spans"), "r", std::to_string(row.number));
  if (row.cells.empty()) return "<row" + attrs + "/>";
  std::string xml = "<row" + attrs + ">";
  for (const SheetCell& cell : row.cells) xml += cell.xml.view();
  return xml + "</row>";
}

// `head` with its dimension set to the used range of the cells with a text or a formula.
std::string with_dimension(const Worksheet& sheet) {
  std::uint32_t last_row = 0;
  std::uint32_t last_col = 0;
  for (const SheetRow& row : sheet.rows) {
    for (const SheetCell& cell : row.cells) {
      // A cell with only a style does not widen the range.
      if (cell.text.empty() && !cell.formula) continue;
      last_row = std::max(last_row, row.number);
      last_col = std::max(last_col, cell.col);
    }
  }
  std::string head = sheet.head;
  if (last_row == 0 || last_col == 0) return head;
  static const RE2 kDimension("(<dimension[\\t\\n\\v\\f\\r ]+ref=\")[^\"]*(\")");
  const std::string range = "A1:" + column_letters(last_col) + std::to_string(last_row);
  // With row 5 and column 3 as the furthest used, the ref becomes A1:C5; a head without a
  // dimension stays as it is.
  RE2::Replace(&head, kDimension, "\\1" + range + "\\2");
  return head;
}

}  // namespace

std::string worksheet_xml(const Worksheet& sheet) {
  std::string xml = with_dimension(sheet);
  for (const SheetRow& row : sheet.rows) xml += row_xml(row);
  return xml + sheet.tail;
}

Result<std::string> rewrite_xlsx_sheet(const Workbook& workbook, const Worksheet& sheet) {
  const std::string text = worksheet_xml(sheet);
  std::vector<PackageEntry> entries(workbook.parts.size());
  for (std::size_t i = 0; i < workbook.parts.size(); ++i) {
    const PackagePart& part = workbook.parts[i];
    entries[i].name = part.name;
    entries[i].bytes = same_part_name(part.name, sheet.path) ? std::string_view(text) : part.bytes;
  }
  return write_package_entries(entries, {});
}

}  // namespace mireudam::office
