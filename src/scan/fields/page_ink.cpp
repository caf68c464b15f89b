/*
 * Counts handwriting ink on the half-size gray picture while ignoring pixels that lie on ruling
 * lines. Callers pass full-size coordinates, which are halved to index pixels and doubled again to
 * compare with the lines. RowLines narrows the lines to those near one row, so scans that go row
 * by row test few of them per pixel; box growth builds on the row counts, and blob search on the
 * same test. A picture with too few pixels for its size yields no ink.
 */
#include "scan/fields/page_ink.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mireudam::scan {
namespace {

constexpr std::int32_t kInkBelowPaper = 35;
// Wider than kOnLine, because a slanted line is tested here by its ends alone and may be followed
// slightly past them in on_line().
constexpr float kNearRow = 8;
constexpr float kNearColumnEnds = 4;
constexpr float kAlongLine = 2;
constexpr float kOnLine = 5;
constexpr float kBoxOnLine = 4;
constexpr float kMargin = 4;
constexpr std::size_t kGapAllowance = 7;
constexpr std::size_t kGapPastRule = 2;
// Two inked cells in one row join with up to six empty cells between them: cells 0 and 7 spread to
// 0–3 and 4–10, which touch, while cells 0 and 8 leave column 4 empty.
constexpr std::int64_t kGrowth = 3;
constexpr std::int64_t kLeastInkedCells = 6;

// Does no bounds check: callers first pass usable() and keep c and r inside the picture.
bool is_ink(const ocr::GrayPicture& gray, std::int32_t paper, std::int64_t c, std::int64_t r) {
  const std::uint8_t value = gray.pixels[static_cast<std::size_t>(r) * gray.width +
                                         static_cast<std::size_t>(c)];
  return static_cast<std::int32_t>(value) <= paper - kInkBelowPaper;
}

bool usable(const ocr::GrayPicture& gray) {
  return gray.width > 0 && gray.height > 0 &&
         gray.pixels.size() >= std::size_t{gray.width} * gray.height;
}

// The ruling lines that may pass through full-size row y, and the test of one pixel against them.
class RowLines {
 public:
  // Stores pointers into `lines`, which must outlive this object and stay unchanged.
  RowLines(const RulingLines& lines, float y) : y_(y) {
    for (const RulingLine& line : lines.horizontal) {
      if (std::min(line.at_from, line.at_to) - kNearRow <= y &&
          y <= std::max(line.at_from, line.at_to) + kNearRow) {
        horizontal_.push_back(&line);
      }
    }
    for (const RulingLine& line : lines.vertical) {
      if (line.from - kNearColumnEnds <= y && y <= line.to + kNearColumnEnds) {
        vertical_.push_back(&line);
      }
    }
  }

  bool on_line(float x) const {
    for (const RulingLine* line : horizontal_) {
      if (line->from - kAlongLine <= x && x <= line->to + kAlongLine &&
          std::fabs(line_position_at(*line, x) - y_) <= kOnLine) {
        return true;
      }
    }
    for (const RulingLine* line : vertical_) {
      if (std::fabs(line_position_at(*line, y_) - x) <= kOnLine) return true;
    }
    return false;
  }

 private:
  float y_;
  std::vector<const RulingLine*> horizontal_;
  std::vector<const RulingLine*> vertical_;
};

std::vector<const RulingLine*> long_lines(const ocr::GrayPicture& gray, const RulingLines& lines) {
  std::vector<const RulingLine*> out;
  // The picture is half-size and the lines full-size, so 0.6 × its width means 30% of the page:
  // 300 pixels for a picture 500 wide.
  const double least = 0.6 * static_cast<double>(gray.width);
  for (const RulingLine& line : lines.horizontal) {
    if (static_cast<double>(line.to - line.from) > least) out.push_back(&line);
  }
  return out;
}

bool rule_between(const std::vector<const RulingLine*>& long_rules, float cx, float above,
                  float below) {
  return std::any_of(long_rules.begin(), long_rules.end(), [&](const RulingLine* line) {
    const float at = line_position_at(*line, cx);
    return above < at && at < below;
  });
}

// Whether growth from full-size y `edge` can reach a row of the picture before the longest run of
// empty rows ends it; an edge further out (or not finite) keeps its place whatever the page holds.
bool near_picture(const ocr::GrayPicture& gray, float edge) {
  constexpr float kReach = 64;
  return std::isfinite(edge) && edge >= -kReach &&
         edge <= 2 * static_cast<float>(gray.height) + kReach;
}

// Clamps before the cast, since converting an out-of-range double to an integer is undefined.
// `high` itself can come back, which suits an exclusive end.
std::int64_t clamp_index(double value, std::int64_t high) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(value, 0.0, static_cast<double>(high)));
}

}  // namespace

std::uint64_t row_ink_count(const ocr::GrayPicture& gray, const RulingLines& lines,
                            std::int64_t row, float left, float right) {
  if (!usable(gray) || row < 0 || row >= std::int64_t{gray.height}) return 0;
  const std::int64_t width = gray.width;
  // Rounding outward includes pixels the range only partly covers: left 11 and right 21 give
  // columns 5 to 10.
  const std::int64_t first = clamp_index(std::floor(double{left} / 2), width);
  const std::int64_t end = clamp_index(std::ceil(double{right} / 2), width);
  const auto y = static_cast<float>(2 * row);
  const RowLines near(lines, y);
  std::uint64_t count = 0;
  for (std::int64_t c = first; c < end; ++c) {
    if (is_ink(gray, lines.paper, c, row) && !near.on_line(static_cast<float>(2 * c))) ++count;
  }
  return count;
}

ocr::Box grow_field_box(const ocr::GrayPicture& gray, const RulingLines& lines, const ocr::Box& box,
                        float up, float down) {
  const std::vector<const RulingLine*> long_rules = long_lines(gray, lines);
  const float cx = box.x + 0.5f * box.w;
  const float right = box.x + box.w;

  const float bottom = box.y + box.h;
  float new_bottom = bottom;
  std::size_t empty = 0;
  if (near_picture(gray, bottom) && std::isfinite(down)) {
    // Starts at the row that holds the bottom edge. With bottom = 101 that is row 50, and ink
    // there moves the edge to 102.
    for (auto m = static_cast<std::int64_t>(std::floor(bottom / 2));
         bottom + down > static_cast<float>(2 * m); ++m) {
      // A rule up to 4 pixels inside the box counts as passed too, once the row lies more than 4
      // pixels below it. With bottom 200 and a rule at 199, rows from y = 204 on get the short
      // allowance, and empty rows counted before the rule still count against it.
      const std::size_t allowance =
          rule_between(long_rules, cx, bottom - 4, static_cast<float>(2 * m) - 4) ? kGapPastRule
                                                                                  : kGapAllowance;
      // A single ink pixel counts as a speck, and the row as empty.
      if (row_ink_count(gray, lines, m, box.x, right) > 1) {
        empty = 0;
        new_bottom = static_cast<float>(2 * m + 2);
      } else if (++empty >= allowance) {
        break;
      }
    }
  }

  const float top = box.y;
  float new_top = top;
  empty = 0;
  if (near_picture(gray, top) && std::isfinite(up)) {
    for (auto m = static_cast<std::int64_t>(std::floor(top / 2)) - 1;
         static_cast<float>(2 * m) > top - up; --m) {
      const std::size_t allowance =
          rule_between(long_rules, cx, static_cast<float>(2 * m) + 4, top + 4) ? kGapPastRule
                                                                               : kGapAllowance;
      if (row_ink_count(gray, lines, m, box.x, right) > 1) {
        empty = 0;
        new_top = static_cast<float>(2 * m);
      } else if (++empty >= allowance) {
        break;
      }
    }
  }
  // The margins are added even when neither edge moved, so the result is at least 8 pixels taller
  // than the box.
  return {box.x, new_top - kMargin, box.w, (new_bottom + kMargin) - (new_top - kMargin)};
}

std::uint32_t box_ink_amount(const ocr::GrayPicture& gray, const ocr::Box& box,
                             const RulingLines& lines) {
  if (!usable(gray)) return 0;
  const std::int64_t c0 = clamp_index(std::floor(double{box.x} / 2), gray.width);
  const std::int64_t c1 = clamp_index(std::ceil((double{box.x} + box.w) / 2), gray.width);
  const std::int64_t r0 = clamp_index(std::floor(double{box.y} / 2), gray.height);
  const std::int64_t r1 = clamp_index(std::ceil((double{box.y} + box.h) / 2), gray.height);
  std::uint32_t count = 0;
  for (std::int64_t r = r0; r < r1; ++r) {
    const auto y = static_cast<float>(2 * r);
    for (std::int64_t c = c0; c < c1; ++c) {
      // The cheap ink test comes first, so the lines are searched only for dark pixels.
      if (!is_ink(gray, lines.paper, c, r)) continue;
      const auto x = static_cast<float>(2 * c);
      const bool on_horizontal =
          std::any_of(lines.horizontal.begin(), lines.horizontal.end(), [&](const RulingLine& l) {
            return l.from <= x && x <= l.to && std::fabs(line_position_at(l, x) - y) <= kBoxOnLine;
          });
      const bool on_vertical =
          std::any_of(lines.vertical.begin(), lines.vertical.end(), [&](const RulingLine& l) {
            return l.from <= y && y <= l.to && std::fabs(line_position_at(l, y) - x) <= kBoxOnLine;
          });
      if (!on_horizontal && !on_vertical) ++count;
    }
  }
  // One half-size pixel stands for 2 × 2 full-size ones, so 250 pixels give 1000.
  return count * 4;
}

std::vector<InkBlob> find_ink_blobs(const ocr::GrayPicture& gray, const RulingLines& lines,
                                    float limit) {
  std::vector<InkBlob> blobs;
  if (!usable(gray)) return blobs;
  const auto hh = static_cast<double>(gray.height);
  // The limit is halved to picture rows and halved again to cells: limit 300 gives 150 rows and 75
  // rows of cells, fewer if the picture ends sooner.
  const double reach = std::min(0.5 * double{limit}, hh);
  if (!(reach > 0)) return blobs;
  const auto rows = static_cast<std::int64_t>(std::ceil(reach * 0.5));
  const std::int64_t columns = (std::int64_t{gray.width} + 1) / 2;
  const auto at = [columns](std::int64_t r, std::int64_t c) {
    return static_cast<std::size_t>(r * columns + c);
  };

  std::vector<std::uint8_t> marked(static_cast<std::size_t>(rows * columns), 0);
  // Keeps r / 2 below `rows`, the height of the cell grid.
  const std::int64_t row_end = std::min<std::int64_t>(2 * rows, std::int64_t{gray.height});
  for (std::int64_t r = 0; static_cast<double>(2 * r) < double{limit} && r < row_end; ++r) {
    const RowLines near(lines, static_cast<float>(2 * r));
    for (std::int64_t c = 0; c < std::int64_t{gray.width}; ++c) {
      if (is_ink(gray, lines.paper, c, r) && !near.on_line(static_cast<float>(2 * c))) {
        marked[at(r / 2, c / 2)] = 1;
      }
    }
  }

  // Spreading writes to a second grid; in place, freshly spread cells would spread again and run
  // across the page.
  std::vector<std::uint8_t> grown(marked.size(), 0);
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      if (!marked[at(r, c)]) continue;
      for (std::int64_t gr = std::max<std::int64_t>(r - kGrowth, 0);
           gr <= std::min(r + kGrowth, rows - 1); ++gr) {
        for (std::int64_t gc = std::max<std::int64_t>(c - kGrowth, 0);
             gc <= std::min(c + kGrowth, columns - 1); ++gc) {
          grown[at(gr, gc)] = 1;
        }
      }
    }
  }

  std::vector<std::uint8_t> seen(grown.size(), 0);
  std::vector<std::pair<std::int64_t, std::int64_t>> stack;
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      if (!grown[at(r, c)] || seen[at(r, c)]) continue;
      std::int64_t top = r, bottom = r, left = c, right = c, inked = 0;
      seen[at(r, c)] = 1;
      stack.push_back({r, c});
      while (!stack.empty()) {
        const auto [cr, cc] = stack.back();
        stack.pop_back();
        top = std::min(top, cr);
        bottom = std::max(bottom, cr);
        left = std::min(left, cc);
        right = std::max(right, cc);
        // The box spans the spread cells, but only cells that held ink themselves add to the
        // amount.
        inked += marked[at(cr, cc)];
        const std::pair<std::int64_t, std::int64_t> next[] = {
            {cr - 1, cc}, {cr + 1, cc}, {cr, cc - 1}, {cr, cc + 1}};
        for (const auto& [nr, nc] : next) {
          if (nr < 0 || nc < 0 || nr >= rows || nc >= columns) continue;
          if (!grown[at(nr, nc)] || seen[at(nr, nc)]) continue;
          // Marked when pushed, not when popped, so that a cell reached from several sides enters
          // the stack once.
          seen[at(nr, nc)] = 1;
          stack.push_back({nr, nc});
        }
      }
      if (inked < kLeastInkedCells) continue;
      // Cells are 4 full-size pixels wide and `right` is inclusive: columns 2 to 9 give x = 8 and
      // width 32.
      blobs.push_back({{static_cast<float>(4 * left), static_cast<float>(4 * top),
                        static_cast<float>(4 * (right - left + 1)),
                        static_cast<float>(4 * (bottom - top + 1))},
                       static_cast<std::int32_t>(16 * inked)});
    }
  }
  return blobs;
}

}  // namespace mireudam::scan
