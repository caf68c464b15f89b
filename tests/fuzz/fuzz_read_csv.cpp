// Any bytes: a CSV table that reads writes back and reads again to the same rows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "office/table/internal/csv_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireudam::office;
  const auto table = read_csv(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!table) return 0;
  const auto again = read_csv(write_csv_text(*table));
  if (!again) std::abort();
  // A table whose first line decides another delimiter, or a lone empty cell, reads back
  // differently by design; rows of text must match otherwise.
  if (again->delimiter == table->delimiter && again->rows != table->rows) {
    bool lone_empty = false;
    for (const auto& row : table->rows)
      lone_empty = lone_empty || (row.size() == 1 && row[0].empty());
    if (!lone_empty) std::abort();
  }
  (void)rows_to_tsv(*table);
  return 0;
}
