/*
 * Turns one label hit into areas of the page. The hit is first marked as a presenter line or not,
 * then the nearest rules above and below it are sought. When both exist, the row and possibly the
 * row below become fields and the vertical rules cut out value cells; otherwise a band around the
 * text line becomes the field and one value box is cut from it. Results are appended to the page's
 * two lists, while its text lines, strong hits and rules are only read.
 */
#include "scan/fields/value_areas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/fields/hangul_key.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

constexpr std::array<std::string_view, 4> kPresenterWords = {"발표자", "응시자", "평가대상",
                                                             "대상자"};
constexpr float kCoverReach = 10;
constexpr float kFieldMargin = 6;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Counts code points, not bytes, since a Hangul syllable takes three bytes in UTF-8.
std::size_t syllables(const ocr::OcrWord& word) {
  return text::to_code_points(hangul_only(word.text)).size();
}

float centre_y(const ocr::OcrWord& word) { return word.y + 0.5f * word.h; }

// A rule from 100 to 500 covers 90 to 510, so one that stops slightly short of the label's centre
// still counts.
bool covers(const RulingLine& line, float cx) {
  return line.from - kCoverReach <= cx && cx <= line.to + kCoverReach;
}

// The words are joined before the search, so a presenter word that OCR split in two is still
// found. A hit whose line index is out of range is simply not on such a line.
bool on_presenter_line(const LabelHit& hit, const std::vector<TextLine>& lines) {
  if (hit.kind != LabelKind::Name || hit.line >= lines.size()) return false;
  std::string joined;
  for (const ocr::OcrWord& word : lines[hit.line].words) joined += hangul_only(word.text);
  return std::any_of(kPresenterWords.begin(), kPresenterWords.end(), [&](std::string_view word) {
    return joined.find(word) != std::string::npos;
  });
}

struct RuledRow {
  const RulingLine* above = nullptr;
  const RulingLine* below = nullptr;
  float ya = 0;
  float yb = 0;
};

// Takes the closest rule on each side, measured at the label's centre so that slant is allowed
// for. With y 100 and h 20 the upper rule must lie in 40 to 105 and the lower in 115 to 180; the
// windows do not meet, so one rule cannot serve as both. The pointers refer into `horizontal`,
// which must outlive the row.
std::optional<RuledRow> ruled_row(const LabelHit& hit, const std::vector<RulingLine>& horizontal) {
  const float cx = hit.x + 0.5f * hit.w;
  RuledRow row;
  for (const RulingLine& line : horizontal) {
    if (!covers(line, cx)) continue;
    const float at = line_position_at(line, cx);
    if (at >= hit.y - 3 * hit.h && at <= hit.y + 0.25f * hit.h && (!row.above || at >= row.ya)) {
      row.above = &line;
      row.ya = at;
    }
    if (at >= hit.y + 0.75f * hit.h && at <= hit.y + 4 * hit.h && (!row.below || at < row.yb)) {
      row.below = &line;
      row.yb = at;
    }
  }
  if (!row.above || !row.below) return std::nullopt;
  return row;
}

// Whether a text line of the band holds a sentence rather than a value written by hand.
bool band_holds_running_text(const std::vector<TextLine>& lines, float top, float bottom,
                             float left, float right) {
  for (const TextLine& line : lines) {
    std::size_t two_syllable_words = 0;
    for (const ocr::OcrWord& word : line.words) {
      const float cy = centre_y(word);
      if (!(cy > top && cy < bottom && word.x > left && word.x < right)) continue;
      const std::size_t count = syllables(word);
      // One word of five syllables is enough, or three words of at least two on the same text
      // line; the tally restarts with each line.
      if (count >= 5) return true;
      if (count >= 2 && ++two_syllable_words >= 3) return true;
    }
  }
  return false;
}

// Counts words of two or more syllables in the row that stand more than 2 pixels clear of the
// label, so the label's own words do not fill the row.
bool row_nearly_empty(const LabelHit& hit, const std::vector<TextLine>& lines, float ya, float yb) {
  std::size_t count = 0;
  for (const TextLine& line : lines) {
    for (const ocr::OcrWord& word : line.words) {
      const float cy = centre_y(word);
      const bool clear = word.x + word.w < hit.x - 2 || word.x > hit.x + hit.w + 2;
      if (cy > ya && cy < yb && clear && syllables(word) >= 2) ++count;
    }
  }
  return count < 3;
}

ValueBox value_box(const LabelHit& hit, const ocr::Box& box, ValuePlace place) {
  return {box, hit.label, 0, hit.kind, place, hit.presenter_line};
}

// The value cell lies between the first two vertical rules from the label's right edge on. With
// that edge at 200 and rules at 198, 400 and 600, the cell is 198 to 400. Fewer than two rules
// give no box.
void cell_right(const LabelHit& hit, LabelAreaPage& page, const RuledRow& row) {
  const float cy = hit.y + 0.5f * hit.h;
  std::vector<float> xs;
  for (const RulingLine& line : page.ruling.vertical) {
    if (!(line.from - kCoverReach <= cy && cy <= line.to + kCoverReach)) continue;
    const float at = line_position_at(line, cy);
    if (at > hit.x + hit.w - 4) xs.push_back(at);
  }
  std::stable_sort(xs.begin(), xs.end());
  if (xs.size() < 2) return;
  page.value_boxes.push_back(
      value_box(hit, {xs[0], row.ya, xs[1] - xs[0], row.yb - row.ya}, ValuePlace::CellRight));
}

void cell_below(const LabelHit& hit, LabelAreaPage& page, const RuledRow& row, float yn) {
  const float cx = hit.x + 0.5f * hit.w;
  const float cy = hit.y + 0.5f * hit.h;
  std::optional<float> left;
  std::optional<float> right;
  for (const RulingLine& line : page.ruling.vertical) {
    // The rule must span nearly the whole row below: for a row from 200 to 260 it has to start by
    // 214 and end at 246 or later.
    if (!(line.from - kCoverReach <= row.yb + 4 && line.to + kCoverReach >= yn - 4)) continue;
    const float at = line_position_at(line, cy);
    if (at <= cx && (!left || at > *left)) left = at;
    if (at > cx && (!right || at < *right)) right = at;
  }
  if (!left || !right) return;
  page.value_boxes.push_back(
      value_box(hit, {*left, row.yb, *right - *left, yn - row.yb}, ValuePlace::CellBelow));
}

void ruled_areas(const LabelHit& hit, LabelAreaPage& page, const RuledRow& row) {
  const std::string label(hit.label);
  const float cx = hit.x + 0.5f * hit.w;
  const float xmin = std::min(row.above->from, row.below->from);
  const float xmax = std::max(row.above->to, row.below->to);
  // The outermost ends of the two rules are used, so the field encloses the row even when the
  // rules slant.
  const float ymin = std::min(row.above->at_from, row.above->at_to);
  const float ymax = std::max(row.below->at_from, row.below->at_to);
  page.fields.push_back({label + " row",
                         {xmin - kFieldMargin, ymin - kFieldMargin, xmax - xmin + 2 * kFieldMargin,
                          ymax - ymin + 2 * kFieldMargin},
                         ymax - ymin,
                         ymax - ymin});

  const RulingLine* next = nullptr;
  float yn = 0;
  for (const RulingLine& line : page.ruling.horizontal) {
    if (!covers(line, cx)) continue;
    const float at = line_position_at(line, cx);
    // Rules within 8 pixels of the row's lower edge are passed over, so the second stroke of a
    // double rule is not taken for the next row.
    if (at > row.yb + 8 && (!next || at < yn)) {
      next = &line;
      yn = at;
    }
  }
  // A row 40 high accepts a row below of up to 100; a taller gap adds no field, though
  // `cell_below` still runs.
  if (next && yn - row.yb <= 2.5f * (row.yb - row.ya)) {
    // The field starts 6 above `ymax` and ends 6 past the lowest end of the next rule: 200 and 260
    // give top 194 and height 72.
    const float hb = std::max(next->at_from, next->at_to) - ymax + 2 * kFieldMargin;
    const float top = ymax - kFieldMargin;
    if (!band_holds_running_text(page.lines, top, top + hb, xmin - kFieldMargin,
                                 xmax + kFieldMargin)) {
      page.fields.push_back({label + " row below",
                             {xmin - kFieldMargin, top, xmax - xmin + 2 * kFieldMargin, hb},
                             0,
                             hb});
    }
  }
  // A row already full of words gets a right-hand cell only when there is no rule below it. Both
  // calls may run, leaving two boxes for one label.
  if (row_nearly_empty(hit, page.lines, row.ya, row.yb) || !next) cell_right(hit, page, row);
  if (next) cell_below(hit, page, row, yn);
}

struct Band {
  float top = 0;
  float bottom = 0;
};

// A line without words yields top +inf and bottom -inf, which leave the limits in `line_field`
// unchanged.
void word_extent(const TextLine& line, float& top, float& bottom) {
  top = kInf;
  bottom = -kInf;
  for (const ocr::OcrWord& word : line.words) {
    top = std::min(top, word.y);
    bottom = std::max(bottom, word.y + word.h);
  }
}

// Starts from the extent of the label's text line, or the label's own box if that line is missing,
// and widens it until a neighbouring text line, a long rule or the page edge stops it. With h 20,
// text top 100 and a neighbour ending at 80, the band starts at 86 rather than 60.
Band line_field(const LabelHit& hit, LabelAreaPage& page) {
  float p = hit.y;
  float l = hit.y + hit.h;
  if (hit.line < page.lines.size() && !page.lines[hit.line].words.empty()) {
    word_extent(page.lines[hit.line], p, l);
  }
  float r = -kInf;
  float m = kInf;
  for (const std::size_t index : page.text_lines) {
    if (index == hit.line || index >= page.lines.size()) continue;
    float top = 0;
    float bottom = 0;
    word_extent(page.lines[index], top, bottom);
    if (bottom <= p) r = std::max(r, bottom);
    if (top >= l) m = std::min(m, top);
  }
  for (const RulingLine& line : page.long_lines) {
    const float low = std::max(line.at_from, line.at_to);
    const float high = std::min(line.at_from, line.at_to);
    // The 4 pixels let a rule that slightly touches the text, such as an underline, still bound
    // the band.
    if (low <= p + 4) r = std::max(r, low);
    if (high >= l - 4) m = std::min(m, high);
  }
  const float h = hit.h;
  const Band band{std::max({p - 2 * h, r + kFieldMargin, 0.0f}),
                  std::min({l + 4 * h, m - kFieldMargin, page.height})};
  page.fields.push_back({std::string(hit.label) + " line",
                         {0, band.top, page.width, band.bottom - band.top},
                         1.5f * h,
                         2 * h});
  return band;
}

bool starts_with_closing_bracket(std::string_view text) {
  return text.starts_with(")") || text.starts_with("\xEF\xBC\x89");  // ) or ）
}

bool holds_opening_bracket(std::string_view text) {
  return text.find('(') != std::string_view::npos ||
         text.find("\xEF\xBC\x88") != std::string_view::npos;  // （
}

// True when word `index` is the last word of a strong hit on this line. The `count > 0` test keeps
// an empty hit from matching the word before its `first`.
bool ends_strong_hit(const LabelAreaPage& page, std::uint64_t line, std::size_t index) {
  return std::any_of(page.strong.begin(), page.strong.end(), [&](const LabelHit& strong) {
    return strong.line == line && strong.count > 0 && strong.first + strong.count - 1 == index;
  });
}

// The box is a slice of the band, from 0.7 heights above the label to 0.9 below it: y 100 and h 20
// give 86 to 138 before clipping.
void line_value_box(const LabelHit& hit, LabelAreaPage& page, const Band& band) {
  const float vy = std::max(band.top, hit.y - 0.7f * hit.h);
  const float vbottom = std::min(band.bottom, hit.y + hit.h + 0.9f * hit.h);
  // A label that begins with a closing bracket has its value in front of it, which needs at least
  // one earlier word on the line.
  if (!hit.text.empty() && starts_with_closing_bracket(hit.text) && hit.first != 0) {
    float left = std::max(hit.x - 0.2f * page.width, 0.0f);
    if (hit.line < page.lines.size()) {
      const std::vector<ocr::OcrWord>& words = page.lines[hit.line].words;
      // Walks back from the word before the label and stops at the nearest opening bracket or end
      // of a strong label, so the box does not run over either. Without one, the reach stays a
      // fifth of the page width.
      for (std::size_t i = std::min<std::size_t>(hit.first, words.size()); i-- > 0;) {
        if (holds_opening_bracket(words[i].text) || ends_strong_hit(page, hit.line, i)) {
          left = words[i].x + words[i].w;
          break;
        }
      }
    }
    page.value_boxes.push_back(value_box(
        hit, {left, vy, std::max(hit.x - left, 10.0f), vbottom - vy}, ValuePlace::BeforeLabel));
    return;
  }
  const LabelHit* next = nullptr;
  for (const LabelHit& strong : page.strong) {
    if (strong.line == hit.line && strong.first > hit.first && (!next || strong.first < next->first)) {
      next = &strong;
    }
  }
  // On a page 1000 wide, a label ending at 200 gets a box up to 550, or up to 8 pixels before the
  // next strong label. The width never drops below 10.
  const float limit = next ? next->x - 8
                           : std::min(hit.x + hit.w + 0.35f * page.width, page.width - 30);
  const float right_edge = hit.x + hit.w;
  page.value_boxes.push_back(value_box(
      hit, {right_edge, vy, std::max(limit - right_edge, 10.0f), vbottom - vy},
      ValuePlace::AfterLabel));
}

}  // namespace

bool is_ruled_place(ValuePlace place) {
  return place == ValuePlace::CellRight || place == ValuePlace::CellBelow;
}

// `presenter_line` has to be set first because each value box copies it from the hit.
void scan_label_areas(LabelHit& hit, LabelAreaPage& page) {
  hit.presenter_line = on_presenter_line(hit, page.lines);
  if (!page.ruling.horizontal.empty()) {
    if (const std::optional<RuledRow> row = ruled_row(hit, page.ruling.horizontal)) {
      hit.in_ruled_row = true;
      ruled_areas(hit, page, *row);
      return;
    }
  }
  line_value_box(hit, page, line_field(hit, page));
}

}  // namespace mireudam::scan
