/*
 * Formats the given-name rows that were replaced at least once, one line per row, so a name that
 * did not occur raises no warning line.
 */
#include "deid/given_name_preview.h"

namespace mireudam::deid {

std::vector<std::string> given_name_hits_preview(std::span<const Replacement> rows) {
  std::vector<std::string> lines;
  for (const Replacement& row : rows) {
    if (row.kind != ReplacementKind::kGivenName || row.count == 0) continue;
    lines.push_back("'" + row.original + "' → " + row.placeholder + " (" +
                    std::to_string(row.count) + "회)");
  }
  return lines;
}

}  // namespace mireudam::deid
