// Small pieces of the agent's spreadsheet tools over an opened table: the shape of a column as
// the AI is shown it, the recognition of name and number headers, whether a row holds a value,
// the sort key of a row, the test of an edit's actions, the section sentence, and the file bytes
// and text of an edited table. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "office/table/opened_table.h"
#include "util/result.h"

namespace mireudam::chat::tools {

// The text with every Unicode white-space character removed (how headers are compared).
std::string normalize_header(std::string_view text);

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

// The key of row `row` (from 1) in keys read before a sort; "" past the end of the list.
std::string row_key_at(const std::vector<std::string>& keys, std::uint32_t row);

// Whether one of the first `n` actions has a "do" (as supplied; a missing one or an action that is
// no object reads as empty) other than exactly "fill_record". False for no actions at all.
bool has_non_fill_record_action(const nlohmann::json& actions, std::size_t n);

// "section은 {} 중 하나입니다." with the keys joined by "·".
std::string section_choice_message(const std::vector<std::string>& keys);

struct EditedTable {
  std::string bytes;
  std::string text;  // what the material shows of the new version
};
// The edited table as file bytes and text: CSV with its byte-order mark and the rows as
// tab-separated lines; a workbook with the sheet written back and the text read again from the
// new bytes ("" when they cannot be read). The writer's sentence on failure.
Result<EditedTable> save_edited_table(const office::OpenedTable& table);

}  // namespace mireudam::chat::tools
