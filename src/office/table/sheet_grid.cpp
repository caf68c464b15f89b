/*
 * Gives worksheet rows and CSV rows the same editing operations: finding the used size, reading
 * and writing one cell by row and column counted from 1, and sorting a span of rows. WorksheetGrid
 * edits a parsed sheet and builds cell XML as it goes; its rows and cells must stay in ascending
 * order, because lookups are binary searches. CsvGrid works on plain vectors of strings. Both
 * sorts get their order from sorted_row_numbers, which ranks the caller's key texts with
 * row_goes_first, and then move whole rows.
 */
#include "office/table/internal/sheet_grid.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "office/internal/number_text.h"
#include "office/xlsx/internal/cell_ref.h"
#include "office/xml/internal/xml_text.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

// A sort key's number: the decimal grammar, or inf, infinity or nan (any case, a sign allowed).
std::optional<double> key_number(std::string_view key) {
  if (auto value = decimal_value(key)) return value;
  std::string_view word = key;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only these words reach strtod, which would also read forms such as "0x10" that are meant to
  // sort as text here.
  if (lower != "inf" && lower != "infinity" && lower != "nan") return std::nullopt;
  return std::strtod(std::string(key).c_str(), nullptr);
}

// -1, 0 or 1.
int compare_keys(const std::string& a, const std::string& b) {
  // Numeric order applies only when both keys are numbers: "9" goes before "10", but "9" goes
  // after "10a", because that pair is compared byte by byte, untrimmed.
  const auto x = key_number(text::trim_white_space(a));
  const auto y = key_number(text::trim_white_space(b));
  if (x && y) {
    if (*x < *y) return -1;
    if (*x > *y) return 1;
    return 0;  // equal, or either is NaN
  }
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

// A formula counts even when its value is empty, while a cell that only carries a style does not,
// so formatted blank cells don't stretch the used range.
bool has_content(const SheetCell& cell) { return !cell.text.empty() || cell.formula; }

std::string row_attrs(std::uint32_t number) { return " r=\"" + std::to_string(number) + "\""; }

// The cell's reference set to its column and `row`, when its start tag holds an upper-case one.
void rewrite_reference(SheetCell& cell, std::uint32_t row) {
  // The first group ends at the opening quote and the second is the closing one, so only the
  // reference between them changes: for row 7, <c r="B5" s="2"> becomes <c r="B7" s="2">. [^>]
  // keeps the match inside the start tag. Without a match the cell keeps its stored XML.
  static const RE2 kReference(R"re((<(?:\w+:)?c\b[^>]*?\sr\s*=\s*")[A-Z]+[0-9]+("))re");
  std::string xml(cell.xml.view());
  if (RE2::Replace(&xml, kReference,
                   "\\1" + column_letters(cell.col) + std::to_string(row) + "\\2")) {
    cell.xml = std::move(xml);
  }
}

}  // namespace

bool row_goes_first(const std::string& a, const std::string& b, bool descending) {
  // Blank keys are settled before the direction is looked at, so they go last in descending order
  // too.
  const bool a_blank = text::trim_white_space(a).empty();
  const bool b_blank = text::trim_white_space(b).empty();
  if (!a_blank && b_blank) return true;
  if (a_blank && !b_blank) return false;
  const int order = compare_keys(a, b);
  // Equal keys give false both ways, which a sort comparator must do and which lets the stable
  // sort keep such rows in their old order.
  return (descending ? -order : order) < 0;
}

// Element i of the result is the present number of the row that belongs at first + i. For rows 2
// to 4 with keys "b", "a" and "", ascending gives 3, 2, 4 and descending 2, 3, 4. When first is
// above last the result is empty.
std::vector<std::uint32_t> sorted_row_numbers(std::uint32_t first, std::uint32_t last,
                                              const SortKey& key, bool descending) {
  std::vector<std::pair<std::uint32_t, std::string>> keyed;
  // The counter is 64 bits wide so that the loop still ends when `last` is the largest 32-bit
  // number. Each key is computed once here, not again at every comparison.
  for (std::uint64_t n = first; n <= last; ++n) {
    keyed.emplace_back(static_cast<std::uint32_t>(n), key(static_cast<std::uint32_t>(n)));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
    return row_goes_first(a.second, b.second, descending);
  });
  std::vector<std::uint32_t> numbers;
  numbers.reserve(keyed.size());
  for (const auto& item : keyed) numbers.push_back(item.first);
  return numbers;
}

// 0 means that no cell has content. Rows without content may follow the last used one, so the
// number of the final stored row would not do.
std::uint32_t WorksheetGrid::last_row() const {
  std::uint32_t last = 0;
  for (const SheetRow& row : sheet_.rows) {
    if (std::any_of(row.cells.begin(), row.cells.end(), has_content))
      last = std::max(last, row.number);
  }
  return last;
}

std::uint32_t WorksheetGrid::last_col() const {
  std::uint32_t last = 0;
  for (const SheetRow& row : sheet_.rows) {
    for (const SheetCell& cell : row.cells) {
      if (has_content(cell)) last = std::max(last, cell.col);
    }
  }
  return last;
}

// Needs rows ascending by number and cells ascending by column. When a number or column occurs
// twice, the first one is found. The pointer refers into the sheet, so an edit of the grid can
// invalidate it.
const SheetCell* WorksheetGrid::find_cell(std::uint32_t row, std::uint32_t col) const {
  const auto found =
      std::lower_bound(sheet_.rows.begin(), sheet_.rows.end(), row,
                       [](const SheetRow& r, std::uint32_t n) { return r.number < n; });
  if (found == sheet_.rows.end() || found->number != row) return nullptr;
  const auto cell = std::lower_bound(found->cells.begin(), found->cells.end(), col,
                                     [](const SheetCell& c, std::uint32_t n) { return c.col < n; });
  if (cell == found->cells.end() || cell->col != col) return nullptr;
  return &*cell;
}

std::string WorksheetGrid::cell_text(std::uint32_t row, std::uint32_t col) const {
  const SheetCell* cell = find_cell(row, col);
  return cell == nullptr ? "" : cell->text;
}

bool WorksheetGrid::cell_flag(std::uint32_t row, std::uint32_t col) const {
  const SheetCell* cell = find_cell(row, col);
  return cell != nullptr && cell->formula;
}

// Replaces the whole cell, so a formula that was there is gone afterwards. With text "12" as a
// number in C5 and a left neighbour of style 4, the new XML is <c r="C5" s="4"><v>12</v></c>.
void WorksheetGrid::set_cell(std::uint32_t row, std::uint32_t col, std::string_view text,
                             bool as_number) {
  auto place = std::lower_bound(sheet_.rows.begin(), sheet_.rows.end(), row,
                                [](const SheetRow& r, std::uint32_t n) { return r.number < n; });
  // The style: the cell's own, else its left neighbour's, else that of the first cell above.
  std::optional<std::string> style;
  bool chosen = false;
  if (place != sheet_.rows.end() && place->number == row) {
    const auto& cells = place->cells;
    const auto at = std::lower_bound(cells.begin(), cells.end(), col,
                                     [](const SheetCell& c, std::uint32_t n) { return c.col < n; });
    if (at != cells.end() && at->col == col && at->style) {
      style = at->style;
      chosen = true;
    } else if (at != cells.begin() && std::prev(at)->style) {
      style = std::prev(at)->style;
      chosen = true;
    }
  }
  // The walk starts above `place` and stops at the first row that stores this column; if that cell
  // has no style, the new one gets none either.
  for (auto above = place; !chosen && above != sheet_.rows.begin();) {
    --above;
    for (const SheetCell& cell : above->cells) {
      if (cell.col != col) continue;
      style = cell.style;
      chosen = true;
      break;
    }
  }
  const std::string ref = column_letters(col) + std::to_string(row);
  const std::string style_text = style ? " s=\"" + escape_xml_attr(*style) + "\"" : "";
  SheetCell cell;
  if (text.empty()) {
    // An emptied cell is still written, so that its style survives.
    cell.xml = "<c r=\"" + ref + "\"" + style_text + "/>";
  } else if (as_number) {
    // The text goes into the value as it is; escaping keeps a stray "<" from breaking the sheet.
    cell.xml = "<c r=\"" + ref + "\"" + style_text + "><v>" + escape_xml_text(text) + "</v></c>";
  } else {
    // An inline string keeps the text inside the cell, so the shared-string table needs no new
    // entry; xml:space keeps spaces at its ends.
    cell.xml = "<c r=\"" + ref + "\"" + style_text +
               " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + escape_xml_text(text) +
               "</t></is></c>";
  }
  cell.text = std::string(text);
  cell.style = style;
  cell.col = col;
  // `place` is where the row belongs, so inserting there keeps the order. The insertion
  // invalidates iterators, hence the new assignment.
  if (place == sheet_.rows.end() || place->number != row) {
    SheetRow fresh;
    fresh.attrs = row_attrs(row);
    fresh.number = row;
    place = sheet_.rows.insert(place, std::move(fresh));
  }
  place->changed = true;
  auto& cells = place->cells;
  const auto at = std::lower_bound(cells.begin(), cells.end(), col,
                                   [](const SheetCell& c, std::uint32_t n) { return c.col < n; });
  if (at != cells.end() && at->col == col) {
    *at = std::move(cell);
  } else {
    cells.insert(at, std::move(cell));
  }
}

// Moves entire rows, including cells in columns outside the table. Both refusals come before the
// first change, so a failed sort leaves the sheet as it was.
Result<void> WorksheetGrid::sort_rows(std::uint32_t first, std::uint32_t last, const SortKey& key,
                                      bool descending) {
  for (const SheetRow& row : sheet_.rows) {
    if (row.number < first || row.number > last) continue;
    for (const SheetCell& cell : row.cells) {
      // Moving a row rewrites only the cells' own references, so references inside a formula would
      // go on pointing to the old rows.
      if (cell.formula) return fail("수식이 있는 표는 정렬하지 않아요.");
    }
  }
  for (const MergedRange& range : merged_ranges(sheet_)) {
    // Merged ranges are kept in the sheet's tail, which sorting doesn't touch. Sharing a single
    // row with the span is enough to refuse.
    if (range.first_row <= last && range.last_row >= first) {
      return fail("합친 칸이 있는 표는 정렬하지 않아요.");
    }
  }
  // All keys are taken here, while the rows are still in place.
  const std::vector<std::uint32_t> order = sorted_row_numbers(first, last, key, descending);
  // Take the rows out in the new order: the first row of each number, or an empty one.
  std::vector<bool> taken(sheet_.rows.size(), false);
  std::vector<SheetRow> moved;
  moved.reserve(order.size());
  for (std::uint32_t number : order) {
    const auto found =
        std::lower_bound(sheet_.rows.begin(), sheet_.rows.end(), number,
                         [](const SheetRow& r, std::uint32_t n) { return r.number < n; });
    const auto index = static_cast<std::size_t>(found - sheet_.rows.begin());
    // Searching on after rows were moved out works because a move leaves the plain integer
    // `number` unchanged in the old element.
    if (found != sheet_.rows.end() && found->number == number && !taken[index]) {
      taken[index] = true;
      moved.push_back(std::move(*found));
    } else {
      // A number without a stored row still takes a slot, so that moved[i] always belongs at first
      // + i.
      SheetRow fresh;
      fresh.attrs = row_attrs(number);
      fresh.number = number;
      fresh.changed = true;
      moved.push_back(std::move(fresh));
    }
  }
  std::vector<SheetRow> rows;
  for (std::size_t i = 0; i < sheet_.rows.size(); ++i) {
    if (!taken[i]) rows.push_back(std::move(sheet_.rows[i]));
  }
  for (std::size_t i = 0; i < moved.size(); ++i) {
    SheetRow& row = moved[i];
    const auto number = static_cast<std::uint32_t>(first + i);
    // A row that stays where it was keeps its stored XML and its changed flag.
    if (row.number != number) {
      row.number = number;
      row.changed = true;
      for (SheetCell& cell : row.cells) rewrite_reference(cell, number);
    }
    // Rows without cells are dropped again, except those whose attributes hold "ht=", so that a
    // row height isn't lost.
    if (!row.cells.empty() || row.attrs.find("ht=") != std::string::npos) {
      rows.push_back(std::move(row));
    }
  }
  // Restores the ascending order that find_cell and set_cell search by.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SheetRow& a, const SheetRow& b) { return a.number < b.number; });
  sheet_.rows = std::move(rows);
  return {};
}

std::uint32_t CsvGrid::last_row() const {
  for (std::size_t r = table_.rows.size(); r > 0; --r) {
    const auto& row = table_.rows[r - 1];
    if (std::any_of(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); })) {
      return static_cast<std::uint32_t>(r);
    }
  }
  return 0;
}

std::uint32_t CsvGrid::last_col() const {
  std::size_t last = 0;
  for (const auto& row : table_.rows) {
    // Looks only at columns beyond the widest found so far, so `last` can only grow.
    for (std::size_t c = row.size(); c > last; --c) {
      if (!row[c - 1].empty()) {
        last = c;
        break;
      }
    }
  }
  return static_cast<std::uint32_t>(last);
}

std::string CsvGrid::cell_text(std::uint32_t row, std::uint32_t col) const {
  if (row == 0 || col == 0 || row > table_.rows.size()) return "";
  const auto& cells = table_.rows[row - 1];
  return col > cells.size() ? "" : cells[col - 1];
}

// `row` and `col` must be at least 1. Missing rows are added empty, and only the written row is
// widened, so rows may differ in length.
void CsvGrid::set_cell(std::uint32_t row, std::uint32_t col, std::string_view text, bool) {
  if (table_.rows.size() < row) table_.rows.resize(row);
  auto& cells = table_.rows[row - 1];
  if (cells.size() < col) cells.resize(col);
  cells[col - 1] = std::string(text);
}

Result<void> CsvGrid::sort_rows(std::uint32_t first, std::uint32_t last, const SortKey& key,
                                bool descending) {
  // Rows past the end of the table don't exist here, so the span is cut to the table; an empty
  // span, or one starting at 0, succeeds without a change.
  const auto clamped =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(last, table_.rows.size()));
  if (first == 0 || first > clamped) return {};
  const std::vector<std::uint32_t> order = sorted_row_numbers(first, clamped, key, descending);
  // The rows are read from a copy because the loop overwrites them. With first 2 and order 4, 2,
  // 3, row 2 receives copy[2], the old row 4.
  std::vector<std::vector<std::string>> copy(table_.rows.begin() + (first - 1),
                                             table_.rows.begin() + clamped);
  for (std::size_t i = 0; i < order.size(); ++i) {
    table_.rows[first - 1 + i] = copy[order[i] - first];
  }
  return {};
}

}  // namespace mireudam::office
