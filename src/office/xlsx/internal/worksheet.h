// One sheet of a workbook split for editing: the text before and after its cell table (`head`,
// `tail`) and its rows and cells, each cell keeping its stored XML (a range of the sheet's text
// as read, until an editor gives the cell XML of its own), so that an edited sheet goes back into
// its package with everything else as it was. Also the plain-text (TSV) form and the
// merged ranges. Pure functions over values owned by the caller; any thread.
//
// Format: a SpreadsheetML worksheet part; the table is the `sheetData` element, rows are `row`
// elements with an optional r attribute, cells `c` elements with r, s, t and a `v` value, an
// inline string `is`/`t` or an `f` formula. Elements are matched by local name.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace mireudam::office {

class SharedStrings;
struct CellFormats;

// A cell's whole element: a range of the text its sheet was read from (which the sheet keeps), or
// XML of its own once an editor set it.
class CellXml {
 public:
  CellXml() = default;
  // A range of a sheet's text; the sheet must hold that text for as long as the cell is used.
  static CellXml stored(std::string_view range) {
    CellXml xml;
    xml.range_ = range;
    return xml;
  }
  CellXml& operator=(std::string own) {
    own_ = std::make_shared<const std::string>(std::move(own));
    range_ = {};
    return *this;
  }
  std::string_view view() const { return own_ ? std::string_view(*own_) : range_; }
  operator std::string_view() const { return view(); }
  std::size_t find(std::string_view what, std::size_t from = 0) const {
    return view().find(what, from);
  }
  friend bool operator==(const CellXml& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const CellXml& xml);

 private:
  std::string_view range_;
  std::shared_ptr<const std::string> own_;  // never changed once set: copies share it
};

struct SheetCell {
  CellXml xml;                       // the whole element as stored
  std::string text;                  // its value as text
  std::optional<std::string> style;  // its s attribute
  std::uint32_t col = 0;
  bool formula = false;
  bool number = false;  // a numeric value (no t attribute, or one of no text type)
};

struct SheetRow {
  std::string attrs;             // the raw attribute text as stored, leading space included
  std::vector<SheetCell> cells;  // ascending col, equal columns in document order
  std::uint32_t number = 0;
  bool changed = false;  // set by editors: the r attribute is written again, spans dropped
};

struct Worksheet {
  std::string path;  // the sheet's part name
  // The text the sheet was read from, shared by its copies: the cells' stored elements are
  // ranges of it.
  std::shared_ptr<const std::string> source;
  std::string head;            // up to and including the ">" of the sheetData start tag
  std::vector<SheetRow> rows;  // ascending number, equal numbers in document order
  std::string tail;            // from the "<" of the sheetData end tag
  bool prefixed = false;       // the elements carry a namespace prefix: read, never written back
};

struct MergedRange {
  std::uint32_t first_row = 0;
  std::uint32_t first_col = 0;
  std::uint32_t last_row = 0;
  std::uint32_t last_col = 0;
};

// Failures: "시트에 표가 없어요." (no sheetData), "시트가 깨졌어요." (no end tag, malformed markup
// in the table, a cell without its end tag), "엑셀 파일이 너무 커서 열지 않았어요." (more than
// kMaxSheetRows rows or kMaxSheetCells cells, counted before anything is built).
Result<Worksheet> parse_worksheet(std::string_view path, std::string_view text,
                                  const SharedStrings& shared);
// The same, for a text the sheet then keeps instead of a copy.
Result<Worksheet> parse_worksheet(std::string_view path,
                                  std::shared_ptr<const std::string> text,
                                  const SharedStrings& shared);
// The mergeCell ranges of `tail` that parse, in document order; never fails.
std::vector<MergedRange> merged_ranges(const Worksheet& sheet);
// Rows with some non-blank cell as tab-separated lines; never fails.
std::string sheet_to_tsv(const Worksheet& sheet);
// The same lines with every number as its cell's format shows it (a date as the date).
std::string sheet_to_tsv(const Worksheet& sheet, const CellFormats& formats);

}  // namespace mireudam::office
