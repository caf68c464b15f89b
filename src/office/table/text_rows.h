// Free text (an AI's answer, a pasted list, a markdown table) as rows of cells for a new
// spreadsheet. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mireudam::office {

using TextTable = std::vector<std::vector<std::string>>;

// Trimmed non-empty lines; a markdown table when two or more start with "|", else each line's
// tab pieces (when any line has a tab) or comma pieces, trimmed, empty pieces kept.
TextTable text_to_rows(std::string_view text);
// The rows of markdown-style table lines: lines not starting with "|" and separator lines
// ("|", "-", ":" and spaces only) skipped, outer "|" removed, pieces trimmed.
TextTable markdown_table_rows(const std::vector<std::string>& lines);

}  // namespace mireudam::office
