// The areas of a form page that belong to one printed label: the ruled row it sits in, the row
// below it or the band of its text line (fields, later hidden and grown over handwriting), and
// the box where the student writes the value, in the cell to the right, the cell below, inside
// parentheses before the label or after it on the line. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_types.h"
#include "scan/fields/label_layout.h"
#include "scan/fields/label_words.h"
#include "scan/fields/ruling_lines.h"
#include "scan/fields/text_lines.h"

namespace mireudam::scan {

// An area tied to a label; `grow_up`/`grow_down` are how far it may grow over handwriting
// (both 0: never grown). The label text says how it was found ("이름 row", "top blob" …).
struct PageField {
  std::string label;
  ocr::Box box;
  float grow_up = 0;
  float grow_down = 0;

  bool operator==(const PageField&) const = default;
};

// Where a value box was found: the ruled class (cells) or the line class.
enum class ValuePlace : std::uint8_t { CellRight = 0, CellBelow = 1, BeforeLabel = 2, AfterLabel = 3 };

bool is_ruled_place(ValuePlace place);

struct ValueBox {
  ocr::Box box;
  std::string_view label;  // the vocabulary word of the hit
  std::uint32_t ink = 0;   // filled by the page field scan
  LabelKind kind = LabelKind::Name;
  ValuePlace place = ValuePlace::CellRight;
  bool presenter_line = false;

  bool operator==(const ValueBox&) const = default;
};

// What the search around one label reads of its page, and the two lists it appends to.
struct LabelAreaPage {
  const std::vector<TextLine>& lines;
  const std::vector<LabelHit>& strong;
  const RulingLines& ruling;
  const std::vector<RulingLine>& long_lines;     // horizontal lines longer than 0.3 × width
  const std::vector<std::size_t>& text_lines;    // indices of lines holding real text
  float width = 0;
  float height = 0;
  std::vector<PageField>& fields;
  std::vector<ValueBox>& value_boxes;
};

// Appends the label's fields and value boxes and sets its `presenter_line` and `in_ruled_row`.
void scan_label_areas(LabelHit& hit, LabelAreaPage& page);

}  // namespace mireudam::scan
