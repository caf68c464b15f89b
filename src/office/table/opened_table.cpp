/*
 * Holds one opened table, either CSV or a workbook sheet, and routes lookups and edits through a
 * common grid. The grid refers to the table stored beside it, so an edit made through the grid is
 * what the file writer later sees. Opening reads and checks everything before the state is built,
 * so a failure returns its error and no half-filled object.
 */
#include "office/table/opened_table.h"

#include <optional>
#include <utility>

#include "office/table/internal/csv_table.h"
#include "office/table/internal/sheet_grid.h"
#include "office/xlsx/internal/cell_ref.h"
#include "office/xlsx/internal/sheet_rewrite.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/internal/worksheet.h"

namespace mireudam::office {

// Either `csv` is set, or `workbook` and `sheet` both are; the methods rely on this when they test
// just one of them. The state lives on the heap so that moving an OpenedTable leaves the tables at
// the same address and the grid's reference stays valid.
struct OpenedTable::State {
  std::optional<CsvTable> csv;
  std::optional<Workbook> workbook;  // kept whole for writing the sheet back
  std::optional<Worksheet> sheet;
  std::vector<std::string> sheet_names;
  // Declared last, so it is destroyed before the table it refers to.
  std::unique_ptr<SheetGrid> grid;  // over `csv` or `sheet`
};

OpenedTable::OpenedTable(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because State is complete only in this file. A
// moved-from object has a null state_, so it may only be assigned to or destroyed.
OpenedTable::OpenedTable(OpenedTable&&) noexcept = default;
OpenedTable& OpenedTable::operator=(OpenedTable&&) noexcept = default;
OpenedTable::~OpenedTable() = default;

Result<OpenedTable> OpenedTable::open_csv(std::string_view bytes) {
  auto table = read_csv(bytes);
  if (!table) return fail(table.error());
  auto state = std::make_unique<State>();
  state->csv = std::move(*table);
  // Must follow the move into `state`: the grid has to refer to the stored table, not to the local
  // result.
  state->grid = std::make_unique<CsvGrid>(*state->csv);
  return OpenedTable(std::move(state));
}

Result<OpenedTable> OpenedTable::open_workbook(std::string_view bytes,
                                               std::string_view sheet_name) {
  auto workbook = read_xlsx(bytes);
  if (!workbook) return fail(workbook.error());
  auto sheet = find_sheet(*workbook, sheet_name);
  if (!sheet) return fail(sheet.error());
  auto state = std::make_unique<State>();
  // Names are copied while the local workbook still holds them; the next statement moves it away.
  for (const SheetRef& ref : workbook->sheets) state->sheet_names.push_back(ref.name);
  state->workbook = std::move(*workbook);
  state->sheet = std::move(*sheet);
  state->grid = std::make_unique<WorksheetGrid>(*state->sheet);
  return OpenedTable(std::move(state));
}

bool OpenedTable::is_csv() const { return state_->csv.has_value(); }
const std::vector<std::string>& OpenedTable::sheet_names() const { return state_->sheet_names; }
// CSV leaves `sheet` empty, which gives false.
bool OpenedTable::prefixed() const { return state_->sheet && state_->sheet->prefixed; }
std::uint32_t OpenedTable::last_row() const { return state_->grid->last_row(); }
std::uint32_t OpenedTable::last_col() const { return state_->grid->last_col(); }
std::string OpenedTable::cell_text(std::uint32_t row, std::uint32_t col) const {
  return state_->grid->cell_text(row, col);
}

bool OpenedTable::cell_flag(std::uint32_t row, std::uint32_t col) const {
  return state_->grid->cell_flag(row, col);
}

void OpenedTable::set_cell(std::uint32_t row, std::uint32_t col, std::string_view text,
                           bool as_number) {
  state_->grid->set_cell(row, col, text, as_number);
}

Result<void> OpenedTable::sort_rows(std::uint32_t first, std::uint32_t last,
                                    const std::function<std::string(std::uint32_t)>& key,
                                    bool descending) {
  return state_->grid->sort_rows(first, last, key, descending);
}

Result<std::string> OpenedTable::file_bytes() const {
  if (state_->csv) return write_csv_text(*state_->csv);
  // Without `csv` the sheet is certain to be set, so it is read unchecked. The refusal comes
  // before the rewrite, although such a sheet can still be opened and its cells read.
  if (state_->sheet->prefixed) {
    return fail(
        "이 엑셀 파일은 특이한 형식이라 고칠 수 없어요. 엑셀에서 다시 저장한 뒤 넣어 "
        "주세요.");
  }
  return rewrite_xlsx_sheet(*state_->workbook, *state_->sheet);
}

std::string OpenedTable::csv_rows_text() const {
  return state_->csv ? rows_to_tsv(*state_->csv) : std::string();
}

std::string column_name(std::uint32_t n) { return column_letters(n); }

}  // namespace mireudam::office
