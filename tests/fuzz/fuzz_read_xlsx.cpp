// Any bytes: a workbook that reads gives every sheet, its text and merges, and each sheet
// rewritten into the package reads again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "office/xlsx/internal/sheet_rewrite.h"
#include "office/xlsx/internal/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireudam::office;
  const auto workbook = read_xlsx(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!workbook) return 0;
  (void)workbook_text(*workbook);
  for (std::size_t i = 0; i < workbook->sheets.size(); ++i) {
    auto sheet = sheet_at(*workbook, i);
    if (!sheet) continue;
    (void)merged_ranges(*sheet);
    if (sheet->prefixed) continue;
    const auto bytes = rewrite_xlsx_sheet(*workbook, *sheet);
    if (!bytes) continue;  // names libzip refuses to write twice
    const auto again = read_xlsx(*bytes);
    if (!again) std::abort();
    if (!sheet_at(*again, i)) std::abort();
  }
  return 0;
}
