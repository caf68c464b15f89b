// A class sheet read one name cell per table row: under a name label in a ruled row, the column
// between the nearest vertical rules left and right of the label and the rows between the
// horizontal rules below it; and the page's fields replaced by those cells. Pure apart from
// `class_table_name_field`, which changes the page reading it is given; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "scan/fields/page_field_scan.h"
#include "scan/fields/ruling_lines.h"

namespace mireudam::scan {

struct NameCell {
  std::string text;  // Hangul syllables only, possibly empty
  ocr::Box box;

  bool operator==(const NameCell&) const = default;
};

// The cells of the first name label (in a ruled row, off presenter lines) that yields a table of
// at least two rows holding two or more syllables; empty when none does.
std::vector<NameCell> find_table_rows(const PageFieldScan& scan,
                                      const std::vector<ocr::OcrWord>& words);

enum class BorderSide : std::uint8_t { Left, Right };

// The positions at the label's centre height of the vertical lines there (a margin of 6) that lie
// left of the label (≤ x + 2) or right of it (≥ x + w − 2), in line order.
std::vector<float> column_border_xs(const std::vector<RulingLine>& vertical, const ocr::Box& label,
                                    BorderSide side);

// The walk over consecutive pairs of row separators of one column.
struct TableRowWalk {
  std::vector<float> separators;  // sorted
  float left = 0;                 // column borders
  float right = 0;
  float label_height = 0;
  const std::vector<ocr::OcrWord>* words = nullptr;
  const std::vector<RulingLine>* vertical = nullptr;
  std::size_t next = 0;  // index of the next pair's top separator
  bool ended = false;
};

// The next row's cell; none at the end of the separators or where a side rule is missing.
std::optional<NameCell> next_table_row_cell(TableRowWalk& walk);

// The page's fields become one "class table name cell" field per cell; the name, second name and
// number boxes are removed and `has_student_label` cleared.
void class_table_name_field(PageFieldScan& scan, const std::vector<NameCell>& cells);

}  // namespace mireudam::scan
