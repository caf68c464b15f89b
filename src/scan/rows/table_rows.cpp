/*
 * Finds the name column of a class table and reads it row by row. Name labels are tried in page
 * order; for each, the vertical rules bound the column, the horizontal rules below give the
 * separators, and a walk turns each pair of separators into a cell. The first label whose cells
 * look like a list of names wins. Replacing the page's fields by the cells is a separate step for
 * the caller.
 */
#include "scan/rows/table_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "scan/fields/hangul_key.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

constexpr float kCoverMargin = 6;
constexpr float kSideReach = 8;
constexpr float kSeparatorGap = 6;
constexpr float kCellInset = 3;

bool covers(const RulingLine& line, float y) {
  return line.from - kCoverMargin <= y && y <= line.to + kCoverMargin;
}

bool side_rule_near(const std::vector<RulingLine>& vertical, float my, float x) {
  return std::any_of(vertical.begin(), vertical.end(), [&](const RulingLine& line) {
    return covers(line, my) && std::fabs(line_position_at(line, my) - x) <= kSideReach;
  });
}

// A word belongs to the cell that holds its centre, so one that sticks out over a rule is not read
// twice. The texts are joined in the order of `words`, with nothing between them.
std::string cell_text(const std::vector<ocr::OcrWord>& words, const ocr::Box& cell) {
  std::string text;
  for (const ocr::OcrWord& word : words) {
    const float cx = word.x + word.w / 2;
    const float cy = word.y + word.h / 2;
    if (cx >= cell.x && cx <= cell.x + cell.w && cy >= cell.y && cy <= cell.y + cell.h) {
      text += hangul_only(word.text);
    }
  }
  return text;
}

std::vector<float> row_separators(const std::vector<RulingLine>& horizontal, const LabelHit& hit,
                                  float m, float n) {
  std::vector<float> values;
  for (const RulingLine& line : horizontal) {
    // The line must span the column, with a slack of 8 at each end: for a column from 100 to 300
    // it has to start by 108 and reach 292.
    if (!(line.from - 4 <= m + 4 && line.to + 4 >= n - 4)) continue;
    const float at = line_position_at(line, (m + n) / 2);
    // Rules above or through the upper part of the label do not bound a row below it. For a label
    // at 50 with height 20, only rules below 62 count.
    if (at > hit.y + 0.6f * hit.h) values.push_back(at);
  }
  std::sort(values.begin(), values.end());
  std::vector<float> kept;
  // Lines close together count as one separator. The gap is measured from the last kept value, so
  // 100, 104, 108 keeps 100 and 108.
  for (const float value : values) {
    if (!kept.empty() && value - kept.back() < kSeparatorGap) continue;
    kept.push_back(value);
  }
  return kept;
}

std::vector<NameCell> table_of(const LabelHit& hit, const RulingLines& lines,
                               const std::vector<ocr::OcrWord>& words) {
  const ocr::Box label{hit.x, hit.y, hit.w, hit.h};
  float m = -std::numeric_limits<float>::infinity();
  float n = std::numeric_limits<float>::infinity();
  // The nearest rule on each side wins. A bound that is still infinite means that no rule was
  // found there.
  for (const float x : column_border_xs(lines.vertical, label, BorderSide::Left)) m = std::max(m, x);
  for (const float x : column_border_xs(lines.vertical, label, BorderSide::Right)) n = std::min(n, x);
  // The column must be from one to twelve label widths wide: 40 to 480 for a label of 40.
  if (!std::isfinite(m) || !std::isfinite(n) || !(n - m >= hit.w && n - m <= 12 * hit.w)) return {};

  TableRowWalk walk{row_separators(lines.horizontal, hit, m, n), m, n, hit.h, &words,
                    &lines.vertical, 0, false};
  std::vector<NameCell> rows;
  while (std::optional<NameCell> cell = next_table_row_cell(walk)) rows.push_back(std::move(*cell));
  // Counts code points, not bytes, since one Hangul syllable takes three bytes in UTF-8.
  const auto named = std::count_if(rows.begin(), rows.end(), [](const NameCell& cell) {
    return text::to_code_points(cell.text).size() >= 2;
  });
  if (named < 2) return {};
  return rows;
}

}  // namespace

std::vector<float> column_border_xs(const std::vector<RulingLine>& vertical, const ocr::Box& label,
                                    BorderSide side) {
  const float cy = label.y + 0.5f * label.h;
  std::vector<float> xs;
  for (const RulingLine& line : vertical) {
    if (!covers(line, cy)) continue;
    const float at = line_position_at(line, cy);
    const bool passes = side == BorderSide::Left ? at <= label.x + 2 : at >= label.x + label.w - 2;
    if (passes) xs.push_back(at);
  }
  return xs;
}

std::optional<NameCell> next_table_row_cell(TableRowWalk& walk) {
  static const std::vector<ocr::OcrWord> kNoWords;
  static const std::vector<RulingLine> kNoLines;
  const std::vector<ocr::OcrWord>& words = walk.words ? *walk.words : kNoWords;
  const std::vector<RulingLine>& vertical = walk.vertical ? *walk.vertical : kNoLines;
  while (!walk.ended && walk.next + 1 < walk.separators.size()) {
    const float t = walk.separators[walk.next];
    const float b = walk.separators[walk.next + 1];
    // Moves on before the checks, so a skipped pair is not tried again and the next call starts at
    // the row below.
    ++walk.next;
    const float my = (t + b) / 2;
    // A missing side rule ends the walk for good, even if separators remain further down.
    if (!side_rule_near(vertical, my, walk.left) || !side_rule_near(vertical, my, walk.right)) {
      walk.ended = true;
      break;
    }
    // A pair of unlikely height is skipped without ending the walk: with a label height of 20,
    // that is up to 16 or from 280.
    if (b - t <= 0.8f * walk.label_height || b - t >= 14 * walk.label_height) continue;
    // The inset keeps the rules themselves out of the box. Borders 100 and 300 with separators 50
    // and 90 give x 103, y 53, width 194 and height 34.
    const ocr::Box box{walk.left + kCellInset, t + kCellInset,
                       std::max(walk.right - walk.left - 2 * kCellInset, 1.0f),
                       std::max(b - t - 2 * kCellInset, 1.0f)};
    return NameCell{cell_text(words, box), box};
  }
  walk.ended = true;
  return std::nullopt;
}

std::vector<NameCell> find_table_rows(const PageFieldScan& scan,
                                      const std::vector<ocr::OcrWord>& words) {
  for (const LabelHit& hit : scan.labels) {
    if (hit.kind != LabelKind::Name || !hit.in_ruled_row || hit.presenter_line) continue;
    std::vector<NameCell> rows = table_of(hit, scan.lines, words);
    if (!rows.empty()) return rows;
  }
  return {};
}

// With empty `cells` the page is left without fields, so the caller has to check the result of
// find_table_rows first if that is not wanted.
void class_table_name_field(PageFieldScan& scan, const std::vector<NameCell>& cells) {
  scan.fields.clear();
  for (const NameCell& cell : cells) scan.fields.push_back({"class table name cell", cell.box, 0, 0});
  scan.name_box.reset();
  scan.alt_name_box.reset();
  scan.number_box.reset();
  scan.has_student_label = false;
}

}  // namespace mireudam::scan
