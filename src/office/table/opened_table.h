// A workbook sheet or a CSV table opened from a file's bytes for the agent's file tools to look
// at: its extent and cell texts (as the grid of the table subsystem reads them), the workbook's
// sheet names, and whether the sheet is written in a form that can be read but not written back.
// A value owned by one caller; any thread.
#pragma once

#include <cstdint>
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

 private:
  struct State;
  explicit OpenedTable(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The letters of column `n` (1 → "A", 27 → "AA"); 0 gives "".
std::string column_name(std::uint32_t n);

}  // namespace mireudam::office
