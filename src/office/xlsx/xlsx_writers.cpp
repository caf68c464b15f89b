/*
 * Builds the bytes of a new one-sheet xlsx package by joining XML strings and passing the named
 * parts to write_zip_package. Both builders render the rows first, wrap them in the worksheet
 * text, then list the parts. Part names, content types, relationship targets and ids are written
 * in separate helpers and must agree, so adding or renaming a part means changing each of them.
 * The styled builder also threads one string table through its row rendering: cells store
 * positions in it, so the table's own part can be written only after the last row.
 */
#include "office/xlsx/xlsx_writers.h"

#include <algorithm>

#include "office/internal/number_text.h"
#include "office/package/internal/zip_package.h"
#include "office/xlsx/internal/cell_ref.h"
#include "office/xml/internal/xml_text.h"

namespace mireudam::office {
namespace {

constexpr const char* kStandalone = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kShort = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kContentTypesNs =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kPackageRelsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A part without an Override here falls back to plain application/xml by its extension, so each
// typed part needs its own entry. `styled` adds the two parts that only build_styled_xlsx writes.
std::string content_types(bool styled) {
  std::string text = std::string(kStandalone) + "<Types xmlns=\"" + kContentTypesNs + "\">" +
                     "<Default Extension=\"rels\" ContentType=\"application/"
                     "vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                     "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  if (styled) {
    text +=
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  }
  return text + "</Types>";
}

// `type` is only the last segment of the relationship type: "styles" becomes kRelsNs + "/styles".
// `target` is resolved against the folder of the part that owns the relationships, so
// "worksheets/sheet1.xml" listed for xl/workbook.xml means xl/worksheets/sheet1.xml. Nothing is
// escaped, which suits the literals passed here.
std::string relationship(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRelsNs + "/" + type +
         "\" Target=\"" + target + "\"/>";
}

std::string relationships(const char* declaration, const std::string& items) {
  return std::string(declaration) + "<Relationships xmlns=\"" + kPackageRelsNs + "\">" + items +
         "</Relationships>";
}

// The sheet's r:id "rId1" has to be the id that the builders give the worksheet relationship in
// xl/_rels/workbook.xml.rels. The sheet name is caller text, so it is the one value escaped.
std::string workbook_part(const char* declaration, const std::string& sheet_name) {
  return std::string(declaration) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelsNs +
         "\"><sheets><sheet name=\"" + escape_xml_attr(sheet_name) +
         "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// From the second row on: a number when the text without commas is decimal and does not start
// with "0" followed by anything but ".".
bool is_number_cell(const std::string& text, std::string& value) {
  // The caller reuses one buffer for all cells of a row, so the previous cell's digits must go
  // first.
  value.clear();
  std::copy_if(text.begin(), text.end(), std::back_inserter(value),
               [](char c) { return c != ','; });
  // Tests the text as given, commas included: "007" and "0,5" stay texts and keep their form,
  // while "0" and "0.5" go on to the decimal check. For "1,234" the value handed back is "1234".
  if (text.size() > 1 && text[0] == '0' && text[1] != '.') return false;
  return is_decimal_text(value);
}

// `index` counts from 0 and sheet rows from 1. Empty cells are left out, and the explicit
// reference on each remaining cell keeps it in its column: {"a", "", "c"} at index 0 gives cells
// A1 and C1. At index 0 even a numeric text is written as a string, so headings such as "2024"
// stay text.
std::string simple_row(const std::vector<std::string>& cells, std::size_t index) {
  const std::string number = std::to_string(index + 1);
  std::string row = "<row r=\"" + number + "\">";
  std::string value;
  for (std::size_t j = 0; j < cells.size(); ++j) {
    const std::string& text = cells[j];
    if (text.empty()) continue;
    const std::string ref = column_letters(static_cast<std::uint32_t>(j + 1)) + number;
    if (index > 0 && is_number_cell(text, value)) {
      row += "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
    } else {
      // xml:space="preserve" keeps leading and trailing spaces, which a reader may otherwise trim.
      row += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
             escape_xml_text(text) + "</t></is></c>";
    }
  }
  return row + "</row>";
}

// Returns the zero-based position of `text`, adding it at the end when new. Because entries are
// never moved or removed, positions already written into cells stay right. The search is linear,
// so its cost grows with the number of distinct strings.
std::size_t shared_index(std::vector<std::string>& strings, const std::string& text) {
  const auto found = std::find(strings.begin(), strings.end(), text);
  if (found != strings.end()) return static_cast<std::size_t>(found - strings.begin());
  strings.push_back(text);
  return strings.size() - 1;
}

// Unlike simple_row, this writes a cell for every column, even an empty one, so that the style
// also applies to blank boxes of the form. New texts are added to `strings`, which must be the
// same vector for all rows of the sheet.
std::string styled_row(const std::vector<std::string>& cells, std::size_t index,
                       const std::string& style, std::vector<std::string>& strings) {
  const std::string number = std::to_string(index + 1);
  std::string row =
      "<row r=\"" + number + "\" spans=\"1:" + std::to_string(cells.size()) + "\" ht=\"34.8\">";
  for (std::size_t j = 0; j < cells.size(); ++j) {
    const std::string& text = cells[j];
    // The tag is left open so that each branch below can finish it its own way. `style` goes in
    // unescaped and is a position in the cellXfs list of styles_part.
    const std::string start = "<c r=\"" + column_letters(static_cast<std::uint32_t>(j + 1)) +
                              number + "\" s=\"" + style + "\"";
    if (text.empty()) {
      row += start + "/>";
    } else if (text[0] == '#') {
      // Callers put a plain number here; escaping keeps any other text from breaking the sheet.
      row += start + "><v>" + escape_xml_text(text.substr(1)) + "</v></c>";
    } else {
      // With t="s" the cell's value is a position in the string table, not the text: the first
      // distinct text is 0, and a later repeat of it writes 0 again.
      row += start + " t=\"s\"><v>" + std::to_string(shared_index(strings, text)) + "</v></c>";
    }
  }
  return row + "</row>";
}

// The six cellXfs entries are identical and exist so that style numbers 0 to 5 all resolve.
// Offering a further style number means adding an entry and raising the count with it.
std::string styles_part() {
  return std::string(kShort) + "<styleSheet xmlns=\"" + kMainNs + "\">" +
         "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"맑은 고딕\"/></font></fonts>"
         "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
         "<borders count=\"1\"><border/></borders>"
         "<cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
         "<cellXfs count=\"6\"><xf/><xf/><xf/><xf/><xf/><xf/></cellXfs>"
         "</styleSheet>";
}

// Items must be written in vector order, since cells refer to them by position alone.
std::string shared_strings_part(const std::vector<std::string>& strings) {
  const std::string count = std::to_string(strings.size());
  std::string text = std::string(kStandalone) + "\n<sst xmlns=\"" + kMainNs + "\" count=\"" +
                     count + "\" uniqueCount=\"" + count + "\">";
  for (const std::string& item : strings) text += "<si><t>" + escape_xml_text(item) + "</t></si>";
  return text + "</sst>";
}

}  // namespace

Result<std::string> build_simple_xlsx(const TextRows& rows) {
  std::string sheet_rows;
  // Rows may differ in length, so the widest one sets the last column of the used range.
  std::size_t longest = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sheet_rows += simple_row(rows[i], i);
    longest = std::max(longest, rows[i].size());
  }
  // Rows of two and three cells give "A1:C2". With no rows, or only rows without cells, there is
  // no last column to name and the range is just "A1".
  const std::string range = longest >= 1
                                ? "A1:" + column_letters(static_cast<std::uint32_t>(longest)) +
                                      std::to_string(rows.size())
                                : "A1";
  const std::string sheet = std::string(kStandalone) + "<worksheet xmlns=\"" + kMainNs +
                            "\"><dimension ref=\"" + range + "\"/><sheetData>" + sheet_rows +
                            "</sheetData></worksheet>";
  return write_zip_package({
      {"[Content_Types].xml", content_types(false)},
      {"_rels/.rels",
       relationships(kStandalone, relationship("rId1", "officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", workbook_part(kStandalone, "Sheet1")},
      {"xl/_rels/workbook.xml.rels",
       relationships(kStandalone, relationship("rId1", "worksheet", "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml", sheet},
  });
}

Result<std::string> build_styled_xlsx(const std::string& sheet_name,
                                      const std::vector<std::string>& header, const TextRows& rows,
                                      const std::vector<std::string>& merges,
                                      const std::string& data_style) {
  // Filled as a side effect of the styled_row calls and read by shared_strings_part at the end.
  std::vector<std::string> strings;
  std::string sheet_rows = styled_row(header, 0, "1", strings);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Data starts one row below the header, hence i + 1: rows[0] becomes sheet row 2.
    sheet_rows += styled_row(rows[i], i + 1, data_style, strings);
  }
  std::string merged;
  // The schema wants at least one mergeCell inside mergeCells, so the element is left out when
  // there are no merges. The ranges are inserted unescaped and must be plain cell ranges.
  if (!merges.empty()) {
    merged = "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
    for (const std::string& range : merges) merged += "<mergeCell ref=\"" + range + "\"/>";
    merged += "</mergeCells>";
  }
  // The worksheet schema fixes the order of these elements: mergeCells has to follow sheetData and
  // precede phoneticPr and pageMargins. The dimension takes its width from the header and its
  // height from the data rows plus one: three headings over four rows give "A1:C5".
  const std::string sheet =
      std::string(kStandalone) + "\n<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelsNs +
      "\"><dimension ref=\"A1:" + column_letters(static_cast<std::uint32_t>(header.size())) +
      std::to_string(rows.size() + 1) +
      "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
      "<sheetData>" +
      sheet_rows + "</sheetData>" + merged +
      "<phoneticPr fontId=\"1\" type=\"noConversion\"/><pageMargins left=\"0.7\" right=\"0.7\" "
      "top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
  // By now every row has been rendered, so `strings` is complete.
  return write_zip_package({
      {"[Content_Types].xml", content_types(true)},
      {"_rels/.rels",
       relationships(kShort, relationship("rId1", "officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", workbook_part(kShort, sheet_name)},
      {"xl/_rels/workbook.xml.rels",
       relationships(kShort, relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                 relationship("rId2", "styles", "styles.xml") +
                                 relationship("rId3", "sharedStrings", "sharedStrings.xml"))},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/styles.xml", styles_part()},
      {"xl/sharedStrings.xml", shared_strings_part(strings)},
  });
}

}  // namespace mireudam::office
