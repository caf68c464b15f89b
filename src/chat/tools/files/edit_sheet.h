// The agent's `edit_sheet`: a list of actions over one sheet of a workbook or CSV file of the
// turn (fill in the students' record texts by their names, set a cell, add a column, sort the
// data rows, mark blank cells, write each cell's NEIS byte count), worked on the table in memory
// and kept, when something changed, as the next version of the material. The file receives the
// students' real names and texts; the AI only learns counts, rows and aliases.
// Thread rule: the agent run's task.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"
#include "chat/tools/files/sheet_pieces.h"
#include "office/table/opened_table.h"

namespace mireudam::chat::tools {

// The column a text names: 1 to 3 ASCII letters (either case) by letters, even past the last
// column; otherwise the first column up to the last whose header cell equals the text, both
// normalised. None for anything else.
std::optional<std::uint32_t> find_column(const office::OpenedTable& table, std::uint32_t header_row,
                                         std::string_view text);

// Writes the trimmed text as a text cell into the header row, one column right of the last used
// column, and answers that column.
std::uint32_t append_header_column(office::OpenedTable& table, std::uint32_t header_row,
                                   std::string_view text);

ToolAnswer edit_sheet(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
