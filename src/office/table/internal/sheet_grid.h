// The one table interface of the agent's spreadsheet tool, over a worksheet of a workbook or a
// CSV table: extents, cell texts, formula flags, setting cells and sorting a range of rows. The
// worksheet grid keeps every byte of XML it does not understand. A grid borrows its table for one
// tool action; one caller at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "office/table/internal/csv_table.h"
#include "office/xlsx/internal/worksheet.h"
#include "util/result.h"

namespace mireudam::office {

// The sort key of a row, by its number before the sort.
using SortKey = std::function<std::string(std::uint32_t)>;

class SheetGrid {
 public:
  virtual ~SheetGrid() = default;
  // The last row and column holding a cell with text (white space counts) or a formula; 0: none.
  virtual std::uint32_t last_row() const = 0;
  virtual std::uint32_t last_col() const = 0;
  // "" outside the table.
  virtual std::string cell_text(std::uint32_t row, std::uint32_t col) const = 0;
  // True for a formula cell.
  virtual bool cell_flag(std::uint32_t row, std::uint32_t col) const = 0;
  // Row and column from 1; `as_number` writes the text as a number where the table has those.
  virtual void set_cell(std::uint32_t row, std::uint32_t col, std::string_view text,
                        bool as_number) = 0;
  // Sorts rows first..last by `key`, stably, blank keys last; fails with a sentence and changes
  // nothing when the rows hold a formula or a merged range ("수식이 있는 표는 정렬하지 않아요.",
  // "합친 칸이 있는 표는 정렬하지 않아요.").
  virtual Result<void> sort_rows(std::uint32_t first, std::uint32_t last, const SortKey& key,
                                 bool descending) = 0;
};

class WorksheetGrid final : public SheetGrid {
 public:
  explicit WorksheetGrid(Worksheet& sheet) : sheet_(sheet) {}
  std::uint32_t last_row() const override;
  std::uint32_t last_col() const override;
  std::string cell_text(std::uint32_t row, std::uint32_t col) const override;
  bool cell_flag(std::uint32_t row, std::uint32_t col) const override;
  void set_cell(std::uint32_t row, std::uint32_t col, std::string_view text,
                bool as_number) override;
  Result<void> sort_rows(std::uint32_t first, std::uint32_t last, const SortKey& key,
                         bool descending) override;

 private:
  const SheetCell* find_cell(std::uint32_t row, std::uint32_t col) const;
  Worksheet& sheet_;
};

class CsvGrid final : public SheetGrid {
 public:
  explicit CsvGrid(CsvTable& table) : table_(table) {}
  std::uint32_t last_row() const override;
  std::uint32_t last_col() const override;
  std::string cell_text(std::uint32_t row, std::uint32_t col) const override;
  bool cell_flag(std::uint32_t, std::uint32_t) const override { return false; }
  void set_cell(std::uint32_t row, std::uint32_t col, std::string_view text,
                bool as_number) override;
  Result<void> sort_rows(std::uint32_t first, std::uint32_t last, const SortKey& key,
                         bool descending) override;

 private:
  CsvTable& table_;
};

// True when the row keyed `a` goes before the row keyed `b`: numbers (the trimmed keys of the
// decimal grammar, or inf, infinity, nan) by value, other keys by their bytes, blank keys last in
// both directions; `descending` reverses the comparison.
bool row_goes_first(const std::string& a, const std::string& b, bool descending);
// first..last sorted stably by their keys.
std::vector<std::uint32_t> sorted_row_numbers(std::uint32_t first, std::uint32_t last,
                                              const SortKey& key, bool descending);

}  // namespace mireudam::office
