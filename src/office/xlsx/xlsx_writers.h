// New one-sheet workbooks made from texts: a plain table (numbers recognised from the second row
// on, every other text an inline string) and a form shaped like those NEIS hands out (shared
// strings, a small fixed style sheet, tall rows, merged cells). Fixed text templates with
// escaped values; entries in a fixed order, deflated, dated 1980-01-01. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace mireudam::office {

using TextRows = std::vector<std::vector<std::string>>;

// The package bytes, or the package writer's text.
Result<std::string> build_simple_xlsx(const TextRows& rows);
// A header row (style "1") and data rows (style `data_style`, one of "0" to "5"); a text
// starting with "#" is the number after it; `merges` are range texts such as "A1:A3".
Result<std::string> build_styled_xlsx(const std::string& sheet_name,
                                      const std::vector<std::string>& header, const TextRows& rows,
                                      const std::vector<std::string>& merges,
                                      const std::string& data_style);

}  // namespace mireudam::office
