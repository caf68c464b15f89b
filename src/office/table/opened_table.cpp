#include "office/table/opened_table.h"

#include <optional>
#include <utility>

#include "office/table/internal/csv_table.h"
#include "office/table/internal/sheet_grid.h"
#include "office/xlsx/internal/cell_ref.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/internal/worksheet.h"

namespace mireudam::office {

struct OpenedTable::State {
  std::optional<CsvTable> csv;
  std::optional<Worksheet> sheet;
  std::vector<std::string> sheet_names;
  std::unique_ptr<SheetGrid> grid;  // over `csv` or `sheet`
};

OpenedTable::OpenedTable(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpenedTable::OpenedTable(OpenedTable&&) noexcept = default;
OpenedTable& OpenedTable::operator=(OpenedTable&&) noexcept = default;
OpenedTable::~OpenedTable() = default;

Result<OpenedTable> OpenedTable::open_csv(std::string_view bytes) {
  auto table = read_csv(bytes);
  if (!table) return fail(table.error());
  auto state = std::make_unique<State>();
  state->csv = std::move(*table);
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
  for (const SheetRef& ref : workbook->sheets) state->sheet_names.push_back(ref.name);
  state->sheet = std::move(*sheet);
  state->grid = std::make_unique<WorksheetGrid>(*state->sheet);
  return OpenedTable(std::move(state));
}

bool OpenedTable::is_csv() const { return state_->csv.has_value(); }
const std::vector<std::string>& OpenedTable::sheet_names() const { return state_->sheet_names; }
bool OpenedTable::prefixed() const { return state_->sheet && state_->sheet->prefixed; }
std::uint32_t OpenedTable::last_row() const { return state_->grid->last_row(); }
std::uint32_t OpenedTable::last_col() const { return state_->grid->last_col(); }
std::string OpenedTable::cell_text(std::uint32_t row, std::uint32_t col) const {
  return state_->grid->cell_text(row, col);
}

std::string column_name(std::uint32_t n) { return column_letters(n); }

}  // namespace mireudam::office
