// A workbook sheet or a CSV table opened from a file's bytes for the agent's file tools to look
// at and edit: its extent and cell texts (as the grid of the table subsystem reads them), the
// workbook's sheet names, whether the sheet is written in a form that can be read but not written
// back, the grid's edits (set a cell, sort rows) and the bytes of the edited file. Edits stay in
// memory until the caller writes the file out.
// A value owned by one caller; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::office {

class OpenedTable {
 public:
  // The table of a CSV file; the sentences of read_csv.
  static Result<OpenedTable> open_csv(std::string_view bytes);
  // The sheet `sheet_name` (trimmed; blank: the first) of a workbook; the sentences of reading
  // the workbook, "「name」 시트가 없어요." or those of reading the sheet.
  static Result<OpenedTable> open_workbook(std::string_view bytes, std::string_view sheet_name);

  OpenedTable(OpenedTable&&) noexcept;
  OpenedTable& operator=(OpenedTable&&) noexcept;
  ~OpenedTable();

  bool is_csv() const;
  // The workbook's sheet names in workbook order; empty for CSV.
  const std::vector<std::string>& sheet_names() const;
  // The sheet's elements carry a namespace prefix before `sheetData`: read, never written back.
  bool prefixed() const;
  // The last row and column holding a cell with text or a formula; 0: none.
  std::uint32_t last_row() const;
  std::uint32_t last_col() const;
  // Rows and columns from 1; "" for a missing cell.
  std::string cell_text(std::uint32_t row, std::uint32_t col) const;
  // True for a workbook cell that holds a formula; always false for CSV.
  bool cell_flag(std::uint32_t row, std::uint32_t col) const;

  // Writes the text into the cell, the table growing as needed; `as_number` writes a workbook
  // cell as a number (CSV has no types). An empty text leaves an empty cell.
  void set_cell(std::uint32_t row, std::uint32_t col, std::string_view text, bool as_number);
  // Sorts rows first..last stably by `key` of each row's number before the sort, blank keys
  // last. A workbook refuses rows with a formula or a merged range ("수식이 있는 표는 정렬하지
  // 않아요.", "합친 칸이 있는 표는 정렬하지 않아요.") and then changes nothing.
  Result<void> sort_rows(std::uint32_t first, std::uint32_t last,
                         const std::function<std::string(std::uint32_t)>& key, bool descending);

  // The edited file: a CSV table as UTF-8 text with a byte-order mark and CR LF rows; a workbook
  // as its package with this sheet replaced (the package writer's text on failure, and a
  // prefixed sheet is refused with "이 엑셀 파일은 특이한 형식이라 고칠 수 없어요. 엑셀에서 다시
  // 저장한 뒤 넣어 주세요.").
  Result<std::string> file_bytes() const;
  // A CSV table's rows as tab-separated lines (trailing white space removed); "" for a workbook.
  std::string csv_rows_text() const;

 private:
  struct State;
  explicit OpenedTable(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The letters of column `n` (1 → "A", 27 → "AA"); 0 gives "".
std::string column_name(std::uint32_t n);

}  // namespace mireudam::office
