// Small pieces of the agent's spreadsheet tools over an opened table: the shape of a column as
// the AI is shown it, the recognition of name and number headers, and whether a row holds a
// value. Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "office/table/opened_table.h"

namespace mireudam::chat::tools {

// Appends {"col": letters, "head": the header cell's first 40 characters, "type": column_kind}.
void column_shapes_json(const office::OpenedTable& table, std::uint32_t header_row,
                        std::uint32_t col, nlohmann::json& out);

// The header cell without white space, in UTF-8 bytes: 6 bytes and "이름", "성명" or "학생";
// 7 to 12 bytes ending in "이름", "성명", "학생명" or "학생".
bool is_name_header(const office::OpenedTable& table, std::uint32_t header_row,
                    std::uint32_t col);
// The header cell without white space is "번", "번호" or "출석번호".
bool is_number_header(const office::OpenedTable& table, std::uint32_t header_row,
                      std::uint32_t col);

// Whether a cell of the row, columns 1 to the last, is non-empty after trimming.
bool row_has_values(const office::OpenedTable& table, std::uint32_t row);

}  // namespace mireudam::chat::tools
