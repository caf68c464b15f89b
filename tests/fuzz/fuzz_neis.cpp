// Any bytes: a NEIS form that reads fills its rows with fixed texts, and the filled copy reads
// again as a workbook.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "office/neis/neis_fill.h"
#include "office/neis/neis_reader.h"
#include "office/xlsx/internal/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireudam::office;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto sheet = read_neis_workbook(bytes);
  if (!sheet) return 0;
  std::vector<NeisCell> cells;
  for (const NeisRow& row : sheet->rows) cells.push_back({row.row, "채운 글 <&>\r\n둘째 줄"});
  const auto filled = fill_neis_workbook(bytes, sheet->kind, cells);
  if (!filled) return 0;  // a prefixed or broken sheet is refused with its sentence
  if (!read_xlsx(filled->bytes)) std::abort();
  return 0;
}
