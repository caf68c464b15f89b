/*
 * Turns loose text into rows of trimmed cells. text_to_rows cuts the text into lines and picks one
 * way of splitting for all of them: as a markdown table, at tabs or at commas. split_trimmed does
 * the cutting in each case.
 */
#include "office/table/text_rows.h"

#include <algorithm>

#include "text/utf8.h"

namespace mireudam::office {
namespace {

// Gives one piece more than there are delimiters: "a,,b" becomes "a", "" and "b". Quotes have no
// special meaning.
std::vector<std::string> split_trimmed(std::string_view line, char delimiter) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  while (true) {
    const std::size_t cut = line.find(delimiter, at);
    const std::string_view piece =
        line.substr(at, cut == std::string_view::npos ? line.size() - at : cut - at);
    cells.emplace_back(text::trim_white_space(piece));
    if (cut == std::string_view::npos) break;
    at = cut + 1;
  }
  return cells;
}

}  // namespace

TextTable markdown_table_rows(const std::vector<std::string>& lines) {
  TextTable rows;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] != '|') continue;
    // Also skips a row whose cells are all blank or just dashes, such as "| - | |"; "|-5|" stays
    // because of its digit.
    if (line.find_first_not_of("|-: ") == std::string::npos) continue;
    std::string_view inner = line;
    while (!inner.empty() && inner.front() == '|') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '|') inner.remove_suffix(1);
    rows.push_back(split_trimmed(inner, '|'));
  }
  return rows;
}

TextTable text_to_rows(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t feed = text.find('\n', at);
    const std::string_view line =
        text.substr(at, feed == std::string_view::npos ? text.size() - at : feed - at);
    const std::string_view trimmed = text::trim_white_space(line);
    // Blank lines are dropped here, which makes reading line[0] below valid; empty text ends with
    // no rows.
    if (!trimmed.empty()) lines.emplace_back(trimmed);
    if (feed == std::string_view::npos) break;
    at = feed + 1;
  }
  const auto markdown = std::count_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line[0] == '|'; });
  // From two such lines on, the lines around the table are dropped. A single one is split like
  // ordinary text.
  if (markdown >= 2) return markdown_table_rows(lines);
  // One tab anywhere decides for all lines, so a line "a,b" among them stays a single cell.
  const bool tabs = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find('\t') != std::string::npos;
  });
  TextTable rows;
  for (const std::string& line : lines) rows.push_back(split_trimmed(line, tabs ? '\t' : ','));
  return rows;
}

}  // namespace mireudam::office
