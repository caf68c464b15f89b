// Cell references and column letters of spreadsheets ("$B$12", "AA"), and the comparison key of
// header texts. Rows and columns are unsigned 32-bit numbers counted from 1. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::office {

struct CellRef {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
};

// An A1-style reference, white space around and "$" signs allowed; none when the letters are
// not one to three, the row is missing, not a number or 0.
std::optional<CellRef> parse_cell_ref(std::string_view text);
// One to three letters (either case) as a column: "A" → 1, "ZZZ" → 18,278.
std::optional<std::uint32_t> column_number(std::string_view text);
// The letters of column `n` (1 → "A", 27 → "AA"); 0 gives "".
std::string column_letters(std::uint32_t n);
// `text` without "_x000D_", "_x000d_" and every Unicode white-space character.
std::string header_key(std::string_view text);

}  // namespace mireudam::office
